// Silero v4 per frame (one intra-op thread, as the detector's session is configured), and beam search per
// encoder frame with 20 hot words, on a runner that hands out prepared logits (so the figure is beam search's
// own cost) and on the generated test model with ONNX Runtime's run time subtracted.
#include "engines/parakeet/beam_search/BeamSearch.h"
#include "engines/parakeet/model/ParakeetModel.h"
#include "service/handlers/SpeechBoundaries.h"
#include "vad/SileroModelPool.h"
#include "vad/SileroVad.h"

#include "OrtRunClock.h"
#include "parakeet/TestModelAudio.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

namespace {

using namespace quillon::parakeet;

void BM_SileroV4Frame(benchmark::State& state) {
  auto vad = parlet::vad::SileroVad::create(SILERO_VAD_V4_MODEL, 0.3f);
  if (!vad) {
    state.SkipWithError(vad.error().message.c_str());
    return;
  }
  std::mt19937 rng(1);
  std::normal_distribution<float> noise(0.0f, 0.1f);
  std::vector<std::vector<float>> frames(64, std::vector<float>(parlet::vad::kFrameSamples));
  for (auto& f : frames)
    for (float& x : f) x = noise(rng);
  std::size_t i = 0;
  bench::reset_ort_run_totals();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    auto r = (*vad)->is_voice_segment(frames[i++ % frames.size()]);
    benchmark::DoNotOptimize(r);
  }
  const std::chrono::nanoseconds wall = std::chrono::steady_clock::now() - start;
  const bench::OrtRunTotals ort = bench::ort_run_totals();
  state.counters["frames_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                      benchmark::Counter::kIsRate);
  // A frame's cost against the bare Run call inside it (goal: at most 1.1).
  state.counters["frame_over_run"] =
      ort.time.count() > 0 ? static_cast<double>(wall.count()) / static_cast<double>(ort.time.count()) : 0.0;
}
BENCHMARK(BM_SileroV4Frame)->Unit(benchmark::kMicrosecond);

// Noise with bursts of a loud tone, so the smoothing stage opens and closes utterances as on speech.
std::vector<float> bursts(std::size_t seconds) {
  std::mt19937 rng(5);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  std::vector<float> audio(seconds * 16000);
  for (std::size_t i = 0; i < audio.size(); ++i)
    audio[i] = noise(rng) + ((i / 8000) % 3 == 1 ? 0.5f * std::sin(static_cast<float>(i) * 0.19f) : 0.0f);
  return audio;
}

// The VAD pass of one Transcribe request (detector from the engine's pool, smoothing, boundaries) over
// range(0) seconds, against the bare Silero runs over the same frames in the same process (goal: at most 1.2,
// with no fixed cost per call).
void BM_TranscribeVadPass(benchmark::State& state) {
  const std::vector<float> audio = bursts(static_cast<std::size_t>(state.range(0)));
  parlet::vad::SileroModelPool pool(SILERO_VAD_V4_MODEL, parlet::vad::kFrameSamples);
  auto bare = parlet::vad::SileroModel::open(SILERO_VAD_V4_MODEL, parlet::vad::kFrameSamples);
  if (!bare) {
    state.SkipWithError(bare.error().message.c_str());
    return;
  }
  const std::size_t frames = audio.size() / parlet::vad::kFrameSamples;
  std::chrono::nanoseconds pass{0}, runs{0};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto boundaries = parlet::handlers::request_boundaries(pool, std::nullopt, audio);
    pass += std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(boundaries);

    state.PauseTiming();
    (*bare)->reset_state();
    start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < frames; ++i) {
      auto p = (*bare)->run(std::span<const float>(audio).subspan(i * parlet::vad::kFrameSamples,
                                                                   parlet::vad::kFrameSamples));
      benchmark::DoNotOptimize(p);
    }
    runs += std::chrono::steady_clock::now() - start;
    state.ResumeTiming();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["pass_ms"] = static_cast<double>(pass.count()) / 1e6 / n;
  state.counters["silero_runs_ms"] = static_cast<double>(runs.count()) / 1e6 / n;
  state.counters["pass_over_runs"] = runs.count() > 0 ? static_cast<double>(pass.count()) / runs.count() : 0.0;
}
BENCHMARK(BM_TranscribeVadPass)->Arg(1)->Arg(3)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// A vocabulary shaped like a Parakeet export: 1024 pieces and the blank, 5 duration classes, decoder state of
// 2 x 1 x 640 per half. Logits come from a prepared table, so a step costs only copies.
class PreparedRunner final : public ModelRunner {
 public:
  static constexpr std::size_t kVocab = 1025;
  static constexpr std::size_t kDurations = 5;

  PreparedRunner() {
    const char* letters = "abcdefghijklmnopqrstuvwxyz";
    vocab_.push_back("<unk>");
    for (int i = 0; i < 26; ++i) vocab_.push_back(std::string(1, letters[i]));
    for (int i = 0; i < 26; ++i) vocab_.push_back(" " + std::string(1, letters[i]));
    for (int i = 0; vocab_.size() < kVocab - 1; ++i)
      vocab_.push_back((i % 2 ? " " : "") + std::string(1, letters[i % 26]) + letters[(i / 26) % 26] +
                       letters[(i / 7) % 26]);
    vocab_.push_back("<blk>");
    std::mt19937 rng(3);
    std::normal_distribution<float> logit(0.0f, 2.0f);
    table_.resize(97);
    for (auto& row : table_) {
      row.resize(kVocab + kDurations);
      for (float& x : row) x = logit(rng);
      row[kVocab - 1] += 4.0f;  // mostly blanks, as in speech
    }
  }

  const std::vector<std::string>& vocab() const override { return vocab_; }
  uint64_t vocab_size() const override { return kVocab; }
  int32_t blank_idx() const override { return static_cast<int32_t>(kVocab - 1); }
  const std::optional<std::vector<BpeEntry>>& bpe_vocab() const override { return bpe_; }
  ParakeetResult<Features> run_preprocessor(const FloatView&, const Int64Array&) override { return Features{}; }
  ParakeetResult<EncoderOutput> run_encoder(const Features&) override { return EncoderOutput{}; }
  ParakeetResult<DecoderState> initial_decoder_state() override {
    DecoderState s;
    s.state1 = {{2, 1, 640}, std::vector<float>(1280, 0.0f)};
    s.state2 = s.state1;
    return s;
  }
  ParakeetResult<void> run_decoder_joint(std::span<const uint32_t> tokens, const DecoderState& state,
                                         std::span<const float> frame, DecoderStep& out) override {
    const std::size_t row = (static_cast<std::size_t>(frame[0]) * 31 + (tokens.empty() ? 0 : tokens.back())) %
                            table_.size();
    out.logits.shape = {1, 1, static_cast<int64_t>(kVocab + kDurations)};
    out.logits.data.assign(table_[row].begin(), table_[row].end());
    out.next_state = state;
    return {};
  }

 private:
  std::vector<std::string> vocab_;
  std::optional<std::vector<BpeEntry>> bpe_;
  std::vector<std::vector<float>> table_;
};

std::vector<std::string> twenty_hot_words() {
  return {"kubernetes:5", "postgres",  "sorvane:4",  "parakeet", "grafana",    "terraform:3", "ansible",
          "nginx",        "prometheus", "kafka:2",   "redis",    "elastic",    "jenkins",     "docker:6",
          "helm",         "istio",      "envoy",     "vault:3",  "consul",     "nomad"};
}

void BM_BeamSearchPreparedLogits(benchmark::State& state) {
  PreparedRunner runner;
  constexpr int kFrames = 250;  // 20 s of audio
  EncoderOutput encoded;
  encoded.frames.shape = {1, kFrames, 1};
  for (int t = 0; t < kFrames; ++t) encoded.frames.data.push_back(static_cast<float>(t));
  encoded.lengths = {{1}, {kFrames}};
  TranscribeParams params;
  params.use_beam_search = true;
  params.beam_size = 4;
  params.hot_words = twenty_hot_words();
  params.hot_word_weight = 2.0f;
  for (auto _ : state) {
    auto path = beam_search(runner, encoded, params);
    benchmark::DoNotOptimize(path);
  }
  // Seconds per encoder frame (Google Benchmark prints it with a unit, e.g. "18us").
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(state.iterations()) * kFrames,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BeamSearchPreparedLogits)->Unit(benchmark::kMillisecond);

void BM_BeamSearchGeneratedModel(benchmark::State& state) {
  namespace tm = quillon::testmodels;
  auto model = ParakeetModel::create(tm::model_dir("standard"));
  if (!model) {
    state.SkipWithError(model.error().message().c_str());
    return;
  }
  const auto ids = tm::tokenize(tm::read_vocab(tm::model_dir("standard")), "the quick brown fox jumps over the lazy dog");
  std::vector<tm::FrameSpec> frames;
  for (int rep = 0; rep < 20; ++rep) {
    for (uint32_t id : ids) frames.push_back({id, 1, 1});
    for (int s = 0; s < 3; ++s) frames.push_back(tm::silence());
  }
  const auto audio = tm::synthesize(frames);
  TranscribeParams params;
  params.use_beam_search = true;
  params.beam_size = 4;
  params.hot_words = twenty_hot_words();
  params.hot_word_weight = 2.0f;
  double outside_ort_ns = 0;
  for (auto _ : state) {
    bench::reset_ort_run_totals();
    const auto start = std::chrono::steady_clock::now();
    auto transcript = (*model)->transcribe(audio, params);
    const auto wall = std::chrono::steady_clock::now() - start;
    benchmark::DoNotOptimize(transcript);
    outside_ort_ns += static_cast<double>(std::chrono::nanoseconds(wall - bench::ort_run_totals().time).count());
  }
  const double per_frame_us = outside_ort_ns / 1e3 / static_cast<double>(state.iterations()) /
                              static_cast<double>(frames.size());
  state.counters["outside_ort_per_frame_us"] = per_frame_us;
  state.counters["frames"] = static_cast<double>(frames.size());
}
BENCHMARK(BM_BeamSearchGeneratedModel)->Unit(benchmark::kMillisecond);

}  // namespace
