#pragma once
// When each stage of one push-to-talk dictation happened, from the key's release to the text sent to the window,
// with the engine's own account of its work. The value travels with the dictation: the key handler gives the
// release, the delegate the stop, the voice service the capture, buffer, engine and clean-up stages, the delegate
// the delivery's start and the clipboard service the chord or the last typed chunk; whoever ends the dictation
// logs line() once. It holds times only, never text or audio.
// Thread-safety: a plain value; each copy belongs to one thread at a time.

#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace sorvane {

class DictationStages {
 public:
  using Clock = std::chrono::steady_clock;

  // In the order a dictation passes them.
  enum class Stage {
    keyReleased,      // the key's release, at the input event's own time
    stopped,          // the stop began (after the release delay)
    captureReleased,  // the capture's stop returned
    bufferTaken,      // the recorded samples were taken from the capture
    transcribeSent,   // the transcription was asked of the engine
    answered,         // the engine's answer arrived
    cleanedUp,        // the text's clean-up (correction, fillers, replacements) ended
    deliveryStarted,  // the delivery began (after the delivery delay)
    delivered,        // the paste chord or the last typed chunk was sent
  };
  static constexpr std::size_t stageCount = static_cast<std::size_t>(Stage::delivered) + 1;

  void mark(Stage stage, Clock::time_point at = Clock::now()) { times_[index(stage)] = at; }
  std::optional<Clock::time_point> at(Stage stage) const { return times_[index(stage)]; }
  void setEngineProcessingMs(std::uint32_t ms) { engineMs_ = ms; }
  std::optional<std::uint32_t> engineProcessingMs() const { return engineMs_; }

  // "Dictation stages (ms after the key release): stop 151.2, capture released 152.0, ..., sent 455.3; engine work
  // 12 ms". Each stage in order, in milliseconds after the release ("-" for a stage the dictation did not pass);
  // without a release time, after the first stage it passed.
  QString line() const;

 private:
  static std::size_t index(Stage stage) { return static_cast<std::size_t>(stage); }
  std::array<std::optional<Clock::time_point>, stageCount> times_;
  std::optional<std::uint32_t> engineMs_;
};

}  // namespace sorvane
