// Speech-core benchmark: 60 s of audio through TranscriptionEngine::transcribe_segments on the generated test
// model, cut into utterance segments the way the VAD pass cuts a dictation.
//
// Reports per run of 60 s:
//   outside_ort_pct  share of wall time spent outside ONNX Runtime's Run calls (decoding, tensor set-up, copies,
//                    clean-up); goal < 5 %
//   engine_pct       share of wall time spent in the engine outside the library calls (cutting, copies, clean-up)
//   ort_runs         number of Run calls (preprocessor + encoder per segment, one per decoder step)
//   rtf              wall time / audio time
//   peak_rss_MiB     peak resident memory of the process so far (getrusage ru_maxrss)
//
// The generated networks are tiny, so their Run calls are far cheaper than a real Parakeet model's: the share
// measured here is an upper bound of the share with a real model.
//
// Run: speech_core_bench [--benchmark_repetitions=3]. Limit the cores with taskset on shared machines.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <stdexcept>

#include "OrtRunClock.h"
#include "TestModelAudio.h"
#include "engine/ParakeetSpeechModel.h"
#include "engine/TranscriptionEngine.h"

namespace {

namespace tm = quillon::testmodels;
using parlet::EngineError;
using parlet::SpeechModel;

// Times the calls into the speech-model library, so the engine's own share (cutting, copies, clean-up) can be
// told from the library's.
class TimedModel final : public SpeechModel {
 public:
  TimedModel(std::unique_ptr<SpeechModel> inner, std::chrono::nanoseconds& spent)
      : inner_(std::move(inner)), spent_(spent) {}
  quillon::Expected<parlet::ModelTranscript, EngineError> transcribe(std::span<const float> samples,
                                                                     const parlet::TranscribeParams& params) override {
    const auto start = std::chrono::steady_clock::now();
    auto result = inner_->transcribe(samples, params);
    spent_ += std::chrono::steady_clock::now() - start;
    return result;
  }

 private:
  std::unique_ptr<SpeechModel> inner_;
  std::chrono::nanoseconds& spent_;
};

// Wraps every model it loads in a TimedModel.
class TimedLoader final : public parlet::SpeechModelLoader {
 public:
  quillon::Expected<std::unique_ptr<SpeechModel>, EngineError> load(const std::string& directory) override {
    auto model = inner_.load(directory);
    if (!model) return model;
    return std::unique_ptr<SpeechModel>(std::make_unique<TimedModel>(std::move(*model), library_time));
  }

  std::chrono::nanoseconds library_time{0};

 private:
  parlet::ParakeetModelLoader inner_;
};

constexpr double kAudioSeconds = 60.0;
constexpr size_t kFramesPerSecond = 12;  // 80 ms encoder frames: 12.5 per second

// Utterances of about six seconds, each followed by half a second of silence; a boundary after each silence,
// where the VAD's hang-over would put it. Tokens are spaced by two quiet frames (about four tokens a second,
// close to real speech).
struct Dictation {
  std::vector<float> samples;
  std::vector<uint64_t> boundaries;
};

Dictation make_dictation(const std::filesystem::path& dir) {
  static const char* kSentences[] = {
      "the quick brown fox jumps over the lazy dog.", "good morning, how are you?",
      "thank you, this is a test.", "one two three costs dollars.", "hello world, new york is okay."};
  const auto vocab = tm::read_vocab(dir);
  Dictation d;
  const size_t target = static_cast<size_t>(kAudioSeconds * 16000);
  size_t sentence = 0;
  while (d.samples.size() < target) {
    std::vector<tm::FrameSpec> frames;
    while (frames.size() < 6 * kFramesPerSecond) {
      for (uint32_t id : tm::tokenize(vocab, kSentences[sentence % std::size(kSentences)])) {
        frames.push_back({id, 1, 1});
        frames.push_back(tm::silence());
        frames.push_back(tm::silence());
      }
      ++sentence;
    }
    frames.insert(frames.end(), kFramesPerSecond / 2, tm::silence());
    const auto audio = tm::synthesize(frames);
    const size_t take = std::min(audio.size(), target - d.samples.size());
    d.samples.insert(d.samples.end(), audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(take));
    d.boundaries.push_back(d.samples.size());
  }
  return d;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

void TranscribeSixtySeconds(benchmark::State& state, bool beam_search) {
  auto loader = std::make_shared<TimedLoader>();
  parlet::TranscriptionEngine engine(loader);
  const auto dir = tm::model_dir("standard");
  if (auto loaded = engine.load_model(dir.string()); !loaded) {
    state.SkipWithError(loaded.error().full_message().c_str());
    return;
  }
  const Dictation dictation = make_dictation(dir);
  parlet::TranscriptionConfig config;  // the engine's defaults: beam search, beam 4
  config.use_beam_search = beam_search;
  config.custom_words = {"Sorvane", "Kubernetes"};

  std::chrono::nanoseconds wall{0};
  std::chrono::nanoseconds ort{0};
  uint64_t runs = 0;
  size_t text_bytes = 0;
  loader->library_time = {};
  for (auto _ : state) {
    bench::reset_ort_run_totals();
    const auto start = std::chrono::steady_clock::now();
    auto result = engine.transcribe_segments(dictation.samples, dictation.boundaries, config, true);
    wall += std::chrono::steady_clock::now() - start;
    const bench::OrtRunTotals totals = bench::ort_run_totals();
    ort += totals.time;
    runs += totals.runs;
    if (!result) {
      state.SkipWithError(result.error().full_message().c_str());
      return;
    }
    text_bytes = result->text.size();
    benchmark::DoNotOptimize(result);
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["outside_ort_pct"] =
      100.0 * static_cast<double>((wall - ort).count()) / static_cast<double>(wall.count());
  state.counters["engine_pct"] = 100.0 * static_cast<double>((wall - loader->library_time).count()) /
                                 static_cast<double>(wall.count());
  state.counters["ort_runs"] = static_cast<double>(runs) / iterations;
  state.counters["rtf"] = std::chrono::duration<double>(wall).count() / iterations / kAudioSeconds;
  state.counters["segments"] = static_cast<double>(dictation.boundaries.size());
  state.counters["text_bytes"] = static_cast<double>(text_bytes);
  state.counters["peak_rss_MiB"] = peak_rss_mib();
}

BENCHMARK_CAPTURE(TranscribeSixtySeconds, greedy, false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(TranscribeSixtySeconds, beam_search, true)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
