#pragma once
// A scripted SpeechEngine for tests of the engine's callers. Each member records the call and answers with what the
// test set beforehand; stream events are pushed by the test with deliver(), on the thread the test chooses.
//
//   sorvane::engine::FakeSpeechEngine engine;           // local-like: buffered, no partials
//   engine.transcribeResult = RecognitionResult{...};
//   engine.startStreaming(15, {}, handler);
//   engine.deliver(EngineStreamEvent{EngineStreamEvent::Final{...}});

#include "src/engine/SpeechEngine.h"

#include <QList>

#include <atomic>
#include <mutex>
#include <utility>

namespace sorvane::engine {

class FakeSpeechEngine final : public BufferedTranscribing {
 public:
  explicit FakeSpeechEngine(EngineKind kind = EngineKind::parlet, bool buffered = true, bool partials = false)
      : kind_(kind), buffered_(buffered), partials_(partials) {}

  // --- script ---
  EngineResult<void> startResult;
  EngineResult<void> glossaryResult;
  EngineResult<void> streamResult;
  EngineResult<void> completionResult;
  EngineResult<std::optional<RecognitionResult>> transcribeResult = EngineResult<std::optional<RecognitionResult>>(
      std::optional<RecognitionResult>());

  // --- record ---
  int startCalls = 0;
  int stopCalls = 0;
  int finishCalls = 0;
  int abortCalls = 0;
  int waitCalls = 0;
  QList<QList<GlossaryEntry>> glossaries;
  QList<uint32_t> streamHangovers;
  QList<SttStreamOptions> streamOptions;
  QList<std::pair<AudioSamples, uint32_t>> transcribed;

  // Chunks received while a stream was open, in order (any thread may append).
  QList<AudioSamples> sentAudio() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  bool streamOpen() const { return streamOpen_; }
  void setReady(bool ready) { ready_ = ready; }

  // Delivers one event to the open stream's handler, on the calling thread.
  void deliver(const EngineStreamEvent& event) {
    EventHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    if (handler) handler(event);
  }

  // --- SpeechEngine ---
  EngineKind kind() const override { return kind_; }
  bool isReady() const override { return ready_; }
  bool producesPartialResults() const override { return partials_; }

  QCoro::Task<EngineResult<void>> start() override {
    ++startCalls;
    if (startResult) ready_ = true;
    co_return startResult;
  }
  void stop() override {
    ++stopCalls;
    ready_ = false;
    streamOpen_ = false;
  }
  QCoro::Task<EngineResult<void>> applyGlossary(QList<GlossaryEntry> entries) override {
    glossaries.append(std::move(entries));
    co_return glossaryResult;
  }
  EngineResult<void> startStreaming(uint32_t vadHangoverFrames, SttStreamOptions options,
                                    EventHandler onEvent) override {
    if (!streamResult) return streamResult;
    streamHangovers.append(vadHangoverFrames);
    streamOptions.append(options);
    std::lock_guard lock(mutex_);
    handler_ = std::move(onEvent);
    streamOpen_ = true;
    return {};
  }
  void sendAudio(AudioSamples samples) override {
    std::lock_guard lock(mutex_);
    if (streamOpen_) sent_.append(std::move(samples));
  }
  void finishStreaming() override {
    ++finishCalls;
    streamOpen_ = false;
  }
  QCoro::Task<EngineResult<void>> waitForCompletion() override {
    ++waitCalls;
    co_return completionResult;
  }
  void abortStreaming() override {
    ++abortCalls;
    streamOpen_ = false;
  }
  QCoro::Task<EngineResult<std::optional<RecognitionResult>>> transcribe(AudioSamples samples,
                                                                          uint32_t sampleRate) override {
    transcribed.append({std::move(samples), sampleRate});
    co_return transcribeResult;
  }
  BufferedTranscribing* bufferedTranscribing() override { return buffered_ ? this : nullptr; }

 private:
  EngineKind kind_;
  bool buffered_;
  bool partials_;
  std::atomic<bool> ready_ = false;
  std::atomic<bool> streamOpen_ = false;
  mutable std::mutex mutex_;
  EventHandler handler_;
  QList<AudioSamples> sent_;
};

}  // namespace sorvane::engine
