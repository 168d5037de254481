// Hot paths of the voice input service.
//
// SessionHandler/*: the session sample handler per 100 ms block (1600 samples) while another thread keeps reading
// the session buffer, against PlainAppend (a vector append of the same block into reserved storage). Counters:
//   allocs_per_block  heap allocations per handled block once the buffer has reached its capacity (must be 0)
// Goal: SessionHandler at most 2x PlainAppend.
//
// FinishingChain vs SpeechModelTranscribe: the push-to-talk clean-up (LLM off: filler removal, punctuation test,
// final full stop, 20 replacement rules) of a 60 s dictation's text, against the speech model transcribing that
// dictation's audio (held-out espeak-ng sentences, greedy decoding; parlet's Transcribe does at least this work).
// Goal: FinishingChain at most 1% of SpeechModelTranscribe, both from the same run.
//
// Run: voice_bench [--benchmark_repetitions=3]; on shared machines pin it, e.g. taskset -c 0-3.

#include "src/audio/AudioCapture.h"
#include "src/core/AppSettings.h"
#include "src/voice/FinishingChain.h"
#include "src/voice/VoiceInputService.h"

#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "SpokenSentence.h"
#include "TempDir.h"
#include "engines/parakeet/model/ParakeetModel.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <thread>

namespace {

std::atomic<uint64_t> gAllocations{0};

}  // namespace

void* operator new(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace sorvane;
namespace fs = std::filesystem;

constexpr size_t kBlock = 1600;           // 100 ms at 16 kHz
constexpr size_t kSessionBlocks = 600;    // 60 s per session

// A capture that hands the installed handler to the benchmark, which then calls it as the capture thread would.
class HandlerCapture final : public audio::AudioCapture {
 public:
  void warmUp() override {}
  quillon::Expected<void, DictationAppError> start() override { return {}; }
  void stop() override { handler = nullptr; }
  void setSelectedDeviceUID(std::optional<QString>) override {}
  std::optional<QString> selectedDeviceUID() const override { return std::nullopt; }
  bool isStarted() const override { return true; }
  void setOnAudioSamples(audio::SampleHandler h) override { handler = std::move(h); }
  std::vector<float> setSampleHandler(audio::SampleHandler h, bool) override {
    handler = std::move(h);
    return {};
  }
  void clearPreRoll() override {}
  audio::BandLevels currentBandLevels() const override { return {}; }
  void setOnUnexpectedStop(std::function<void()>) override {}
  void setOnPreparingChange(std::function<void(bool)>) override {}
  audio::SampleHandler handler;
};

// A buffered engine that never gets called in this benchmark.
class IdleEngine final : public engine::BufferedTranscribing {
 public:
  EngineKind kind() const override { return EngineKind::parlet; }
  bool isReady() const override { return true; }
  bool producesPartialResults() const override { return false; }
  QCoro::Task<engine::EngineResult<void>> start() override { co_return engine::EngineResult<void>{}; }
  void stop() override {}
  QCoro::Task<engine::EngineResult<void>> applyGlossary(QList<GlossaryEntry>) override {
    co_return engine::EngineResult<void>{};
  }
  engine::EngineResult<void> startStreaming(uint32_t, SttStreamOptions, EventHandler) override { return {}; }
  void sendAudio(engine::AudioSamples) override {}
  void finishStreaming() override {}
  QCoro::Task<engine::EngineResult<void>> waitForCompletion() override { co_return engine::EngineResult<void>{}; }
  void abortStreaming() override {}
  QCoro::Task<engine::EngineResult<std::optional<RecognitionResult>>> transcribe(engine::AudioSamples,
                                                                                  uint32_t) override {
    co_return std::optional<RecognitionResult>();
  }
};

void PlainAppend(benchmark::State& state) {
  const std::vector<float> block(kBlock, 0.25f);
  std::vector<float> buffer;
  buffer.reserve(kBlock * kSessionBlocks);
  size_t n = 0;
  for (auto _ : state) {
    if (n++ % kSessionBlocks == 0) buffer.clear();
    buffer.insert(buffer.end(), block.begin(), block.end());
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(PlainAppend);

void SessionHandler(benchmark::State& state) {
  platform::MemoryUserDefaults defaults;
  defaults.setString(QStringLiteral("settings.engineType"), QStringLiteral("parlet"));
  AppSettings settings(defaults);
  HandlerCapture capture;
  platform::ManualScheduler scheduler;
  platform::FakeSystemLog log;
  SpeechEngineSet engines{std::make_shared<IdleEngine>(), nullptr};
  VoiceInputService voice({settings, capture, engines, std::make_shared<UnavailableLLMCorrectionService>(),
                           std::make_shared<NoDeviceIdentity>(), scheduler, log});
  const std::vector<float> block(kBlock, 0.25f);

  // First session: the buffer grows to its capacity; later sessions reuse it.
  (void)QCoro::waitFor(voice.startRecording(false, false));
  for (size_t i = 0; i < kSessionBlocks; ++i) capture.handler(block);
  (void)QCoro::waitFor(voice.startRecording(false, false));

  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(voice.bufferedSampleCount());
  });
  uint64_t allocations = 0;
  size_t n = 0;
  for (auto _ : state) {
    if (++n % kSessionBlocks == 0) {
      state.PauseTiming();
      (void)QCoro::waitFor(voice.startRecording(false, false));  // empties the buffer, keeps its capacity
      state.ResumeTiming();
    }
    const uint64_t before = gAllocations.load(std::memory_order_relaxed);
    capture.handler(block);
    allocations += gAllocations.load(std::memory_order_relaxed) - before;
  }
  done = true;
  reader.join();
  state.counters["allocs_per_block"] = static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(SessionHandler)->UseRealTime();

// --- finishing chain against the speech model ----------------------------------------------------------------

struct Dictation {
  std::vector<std::vector<float>> utterances;
  double seconds = 0;
};

const Dictation& dictation() {
  static const Dictation d = [] {
    Dictation out;
    const sorvane::testkit::TempDir dir("voice-bench");
    const auto sentences = speechtest::read_spoken_sentences(fs::path(SORVANE_SPEECH_MODEL_DIR) / "heldout.tsv");
    size_t samples = 0;
    for (size_t i = 0; samples < 60 * 16000 && !sentences.empty(); ++i) {
      out.utterances.push_back(speechtest::synthesise(sentences[i % sentences.size()], dir.path()));
      samples += out.utterances.back().size();
    }
    out.seconds = static_cast<double>(samples) / 16000.0;
    return out;
  }();
  return d;
}

std::unique_ptr<quillon::parakeet::ParakeetModel>& model() {
  static auto m = quillon::parakeet::ParakeetModel::create(fs::path(SORVANE_SPEECH_MODEL_DIR));
  static std::unique_ptr<quillon::parakeet::ParakeetModel> none;
  return m ? *m : none;
}

QString dictationText() {
  static const QString text = [] {
    QString t;
    if (!model()) return t;
    for (const auto& u : dictation().utterances) {
      if (auto r = model()->transcribe(u)) t += QString::fromStdString(r->text) + QStringLiteral(". ");
    }
    return t;
  }();
  return text;
}

void SpeechModelTranscribe(benchmark::State& state) {
  if (!model()) {
    state.SkipWithError("speech model not loadable");
    return;
  }
  for (auto _ : state) {
    for (const auto& u : dictation().utterances) benchmark::DoNotOptimize(model()->transcribe(u));
  }
  state.counters["audio_s"] = dictation().seconds;
}
BENCHMARK(SpeechModelTranscribe)->Unit(benchmark::kMillisecond)->UseRealTime();

void FinishingChainOf60s(benchmark::State& state) {
  const QString text = dictationText();
  FinishingChain chain;
  chain.fillerRemoval = true;
  for (int i = 0; i < 20; ++i) {
    chain.rules << ReplacementEntry{QUuid::createUuid(), QStringLiteral("word%1").arg(i), QStringLiteral("W%1").arg(i)};
  }
  for (auto _ : state) benchmark::DoNotOptimize(chain.pushToTalk(text));
  state.counters["chars"] = static_cast<double>(text.size());
}
BENCHMARK(FinishingChainOf60s)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
