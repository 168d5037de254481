#pragma once
// Scripted stand-ins for the speech-model seam: a model whose every segment runs a test-given function, and a
// loader that hands out such models per directory, optionally holding a load open until the test releases it.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/SpeechModel.h"

namespace parlet::testing {

using SegmentScript =
    std::function<quillon::Expected<ModelTranscript, EngineError>(const std::vector<float>&, const TranscribeParams&)>;

// What one call of FakeSpeechModel::transcribe received.
struct SegmentCall {
  std::string model;  // the directory the model was loaded from
  std::vector<float> samples;
  TranscribeParams params;
};

// Shared record of every segment any fake model decoded, in order.
struct CallLog {
  std::mutex mutex;
  std::vector<SegmentCall> calls;

  std::vector<SegmentCall> snapshot() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

inline ModelTranscript transcript(std::string text, std::vector<TimedToken> tokens = {}) {
  return ModelTranscript{std::move(text), std::move(tokens)};
}

class FakeSpeechModel final : public SpeechModel {
 public:
  FakeSpeechModel(std::string directory, SegmentScript script, std::shared_ptr<CallLog> log)
      : directory_(std::move(directory)), script_(std::move(script)), log_(std::move(log)) {}

  quillon::Expected<ModelTranscript, EngineError> transcribe(std::span<const float> samples,
                                                             const TranscribeParams& params) override {
    std::vector<float> copy(samples.begin(), samples.end());
    {
      std::lock_guard lock(log_->mutex);
      log_->calls.push_back({directory_, copy, params});
    }
    return script_(copy, params);
  }

 private:
  std::string directory_;
  SegmentScript script_;
  std::shared_ptr<CallLog> log_;
};

class FakeModelLoader final : public SpeechModelLoader {
 public:
  // Directories that load: each gives models running `script`. Any other directory fails like a missing file.
  void add(const std::string& directory, SegmentScript script) {
    std::lock_guard lock(mutex_);
    scripts_[directory] = std::move(script);
  }
  void remove(const std::string& directory) {
    std::lock_guard lock(mutex_);
    scripts_.erase(directory);
  }
  // Loads of `directory` wait inside the loader until release(); entered() reports that one is waiting.
  void hold(const std::string& directory) {
    std::lock_guard lock(mutex_);
    held_[directory] = true;
  }
  void wait_until_entered(const std::string& directory) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_[directory] > 0; });
  }
  void release(const std::string& directory) {
    {
      std::lock_guard lock(mutex_);
      held_[directory] = false;
    }
    changed_.notify_all();
  }
  void throw_on_load(bool value) {
    std::lock_guard lock(mutex_);
    throw_ = value;
  }
  std::vector<std::string> loads() {
    std::lock_guard lock(mutex_);
    return loads_;
  }
  std::shared_ptr<CallLog> calls() const { return log_; }

  quillon::Expected<std::unique_ptr<SpeechModel>, EngineError> load(const std::string& directory) override {
    std::unique_lock lock(mutex_);
    loads_.push_back(directory);
    ++entered_[directory];
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_[directory]; });
    if (throw_) throw std::runtime_error("loader blew up");
    auto it = scripts_.find(directory);
    if (it == scripts_.end())
      return quillon::unexpected(EngineError("I/O error", EngineError("No such file or directory: vocab.txt")));
    return std::unique_ptr<SpeechModel>(std::make_unique<FakeSpeechModel>(directory, it->second, log_));
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, SegmentScript> scripts_;
  std::map<std::string, bool> held_;
  std::map<std::string, int> entered_;
  std::vector<std::string> loads_;
  bool throw_ = false;
  std::shared_ptr<CallLog> log_ = std::make_shared<CallLog>();
};

// A script that answers every segment with the same text.
inline SegmentScript says(std::string text) {
  return [text](const std::vector<float>&, const TranscribeParams&) -> quillon::Expected<ModelTranscript, EngineError> {
    return transcript(text);
  };
}

}  // namespace parlet::testing
