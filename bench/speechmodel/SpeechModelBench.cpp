// Real-speech benchmark on the small trained test model (testdata/speechmodel): held-out espeak-ng sentences,
// synthesised once at start-up, transcribed through the speech-model library directly (greedy decoding) and
// through the engine (one segment per sentence, as the VAD pass would cut a dictation; the engine's default
// settings, which decode by beam search of width 4).
//
// Counters per iteration (all sentences once):
//   audio_s          seconds of audio transcribed
//   rtf              wall time / audio time (lower is faster; printed with SI prefixes, 1.3m = 0.0013)
//   speed_x          audio time / wall time
//   outside_ort_pct  share of wall time outside ONNX Runtime's Run calls (decoding, tensor set-up, copies and,
//                    for the engine, cutting and clean-up)
//   ort_runs         number of Run calls
//
// Run: speech_model_bench [--benchmark_repetitions=3]. On shared machines pin it, e.g. taskset -c 0-3.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "OrtRunClock.h"
#include "SpokenSentence.h"
#include "TempDir.h"
#include "engine/ParakeetSpeechModel.h"
#include "engine/TranscriptionEngine.h"

namespace {

namespace fs = std::filesystem;
namespace st = sorvane::speechtest;
using quillon::parakeet::ParakeetModel;

const fs::path kModelDir = SORVANE_SPEECH_MODEL_DIR;
constexpr std::size_t kSentences = 40;

struct Dictation {
  std::vector<std::vector<float>> utterances;
  std::vector<float> samples;         // the utterances back to back
  std::vector<uint64_t> boundaries;   // the end of each utterance
  double seconds = 0.0;
};

const Dictation& dictation() {
  static const Dictation d = [] {
    Dictation out;
    const sorvane::testkit::TempDir dir("speechmodel-bench");
    auto sentences = st::read_spoken_sentences(kModelDir / "heldout.tsv");
    sentences.resize(std::min(sentences.size(), kSentences));
    for (const auto& s : sentences) {
      out.utterances.push_back(st::synthesise(s, dir.path()));
      out.samples.insert(out.samples.end(), out.utterances.back().begin(), out.utterances.back().end());
      out.boundaries.push_back(out.samples.size());
    }
    out.seconds = static_cast<double>(out.samples.size()) / 16000.0;
    return out;
  }();
  return d;
}

void report(benchmark::State& state, std::chrono::nanoseconds wall, std::size_t iterations) {
  const bench::OrtRunTotals ort = bench::ort_run_totals();
  const uint64_t runs = ort.runs;
  const double w = std::chrono::duration<double>(wall).count();
  const double o = std::chrono::duration<double>(ort.time).count();
  const double audio = dictation().seconds * static_cast<double>(iterations);
  state.counters["audio_s"] = dictation().seconds;
  state.counters["rtf"] = w / audio;
  state.counters["speed_x"] = w > 0 ? audio / w : 0.0;
  state.counters["outside_ort_pct"] = w > 0 ? 100.0 * (w - o) / w : 0.0;
  state.counters["ort_runs"] = static_cast<double>(runs) / static_cast<double>(iterations);
}

void LibraryGreedy(benchmark::State& state) {
  auto model = ParakeetModel::create(kModelDir);
  if (!model) {
    state.SkipWithError(model.error().message().c_str());
    return;
  }
  const auto& d = dictation();
  std::chrono::nanoseconds wall{0};
  std::size_t iterations = 0;
  bench::reset_ort_run_totals();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (const auto& u : d.utterances) {
      auto transcript = (*model)->transcribe(u);
      if (!transcript) state.SkipWithError(transcript.error().message().c_str());
      benchmark::DoNotOptimize(transcript);
    }
    wall += std::chrono::steady_clock::now() - start;
    ++iterations;
  }
  report(state, wall, iterations);
}
BENCHMARK(LibraryGreedy)->Unit(benchmark::kMillisecond)->UseRealTime();

void EngineSegments(benchmark::State& state) {
  auto loader = std::make_shared<parlet::ParakeetModelLoader>();
  parlet::TranscriptionEngine engine(loader);
  if (auto loaded = engine.load_model(kModelDir.string()); !loaded) {
    state.SkipWithError(loaded.error().full_message().c_str());
    return;
  }
  const auto& d = dictation();
  std::chrono::nanoseconds wall{0};
  std::size_t iterations = 0;
  bench::reset_ort_run_totals();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto result = engine.transcribe_segments(d.samples, d.boundaries, std::nullopt, /*include_timestamps=*/true);
    wall += std::chrono::steady_clock::now() - start;
    if (!result) state.SkipWithError(result.error().full_message().c_str());
    benchmark::DoNotOptimize(result);
    ++iterations;
  }
  report(state, wall, iterations);
}
BENCHMARK(EngineSegments)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
