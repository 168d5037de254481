#pragma once
// A scripted speech engine for the voice service's tests, buffered (local-like) or stream-only (online-like).
// Stream events are pushed from the engine's own thread (deliverFromEngineThread), as a real engine does; the
// whole-buffer call and the stream's completion can be held until the test releases them, to put work in flight
// at a chosen moment. Members other than sendAudio() are called on the main thread.

#include "src/engine/SpeechEngine.h"

#include <QList>

#include "TestGate.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvane::test {

class ScriptedEngine final : public engine::BufferedTranscribing {
 public:
  ScriptedEngine(EngineKind kind, bool buffered) : kind_(kind), buffered_(buffered) {}

  // --- script ---
  engine::EngineResult<void> startResult;
  engine::EngineResult<void> streamResult;
  engine::EngineResult<std::optional<RecognitionResult>> transcribeResult{std::optional<RecognitionResult>()};
  bool holdTranscribe = false;
  bool holdCompletion = false;
  void release() { gate_.release(); }

  // --- record ---
  int startCalls = 0;
  int finishCalls = 0;
  int abortCalls = 0;
  int streamsOpened = 0;
  QList<QList<GlossaryEntry>> glossaries;
  QList<SttStreamOptions> streamOptions;
  QList<std::vector<float>> transcribed;
  std::vector<float> streamedSamples() const {
    std::lock_guard lock(mutex_);
    return streamed_;
  }

  // Pushes events to the open stream's handler from a separate thread, in order, and waits until it is done.
  void deliverFromEngineThread(std::vector<EngineStreamEvent> events) {
    EventHandler handler;
    {
      std::lock_guard lock(mutex_);
      handler = handler_;
    }
    std::thread engineThread([&] {
      for (const auto& e : events) {
        if (handler) handler(e);
      }
    });
    engineThread.join();
  }

  // --- SpeechEngine ---
  EngineKind kind() const override { return kind_; }
  bool isReady() const override { return ready_; }
  void setReady(bool ready) { ready_ = ready; }
  bool producesPartialResults() const override { return kind_ == EngineKind::speechmatics; }
  QCoro::Task<engine::EngineResult<void>> start() override {
    ++startCalls;
    co_return startResult;
  }
  void stop() override {}
  QCoro::Task<engine::EngineResult<void>> applyGlossary(QList<GlossaryEntry> entries) override {
    glossaries << entries;
    co_return engine::EngineResult<void>{};
  }
  engine::EngineResult<void> startStreaming(uint32_t, SttStreamOptions options, EventHandler onEvent) override {
    if (!streamResult) return streamResult;
    std::lock_guard lock(mutex_);
    ++streamsOpened;
    streamOptions << options;
    handler_ = std::move(onEvent);
    open_ = true;
    return {};
  }
  void sendAudio(engine::AudioSamples samples) override {
    std::lock_guard lock(mutex_);
    if (open_) streamed_.insert(streamed_.end(), samples.begin(), samples.end());
  }
  void finishStreaming() override {
    ++finishCalls;
    open_ = false;
  }
  QCoro::Task<engine::EngineResult<void>> waitForCompletion() override {
    if (holdCompletion) {
      gate_.hold();
      TestGate::Awaiter wait = gate_.wait();
      co_await wait;
    }
    co_return engine::EngineResult<void>{};
  }
  void abortStreaming() override {
    ++abortCalls;
    open_ = false;
  }
  QCoro::Task<engine::EngineResult<std::optional<RecognitionResult>>> transcribe(engine::AudioSamples samples,
                                                                                  uint32_t) override {
    transcribed << samples;
    if (holdTranscribe) {
      gate_.hold();
      TestGate::Awaiter wait = gate_.wait();
      co_await wait;
    }
    co_return transcribeResult;
  }
  BufferedTranscribing* bufferedTranscribing() override { return buffered_ ? this : nullptr; }

 private:
  EngineKind kind_;
  bool buffered_;
  std::atomic<bool> ready_ = true;
  std::atomic<bool> open_ = false;
  mutable std::mutex mutex_;
  EventHandler handler_;
  TestGate gate_;
  std::vector<float> streamed_;
};

}  // namespace sorvane::test
