#pragma once
// What the capture thread does with the device's audio while its stream is open: bring each block to 16 kHz, cut
// it into 480-sample frames, let the recording's detector keep the speech, note where each speech run ends, and
// obey the recording commands (Start, Stop with a reply queue, Shutdown).
//
// Commands are handled between blocks; a command that is waiting goes before the next block (Stop takes that
// block and every queued one into the recording before it answers). The loop waits for
// blocks at most kCommandPoll at a time, so Stop and Shutdown are answered even when the device delivers nothing
// any more (unplugged).
//
// A recording is self-contained: Start discards whatever the resampler and the frame accumulator still hold,
// and Stop drains both (the resampler's delay line included) before it answers, so no audio of one recording is
// lost at its end or leaks into the next.

#include "audio/recorder/Channel.h"
#include "audio/resampler/AudioResampler.h"
#include "vad/VoiceActivityDetector.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace parlet::audio::recorder {

// The answer to Stop: the 16 kHz audio the detector kept since Start, and for every speech run that ended, the
// length of `samples` at that moment (one past the run's last sample).
struct CapturedAudio {
  std::vector<float> samples;
  std::vector<size_t> boundaries;
};

struct CaptureCommand {
  enum class Kind { Start, Stop, Shutdown };
  Kind kind = Kind::Start;
  Sender<CapturedAudio> reply;  // Stop only

  static CaptureCommand start() { return {Kind::Start, {}}; }
  static CaptureCommand stop(Sender<CapturedAudio> reply) { return {Kind::Stop, std::move(reply)}; }
  static CaptureCommand shutdown() { return {Kind::Shutdown, {}}; }
};

// The recording's detector, shared by the recording session and the capture loop; only the loop locks it.
struct SharedDetector {
  std::mutex mutex;
  std::unique_ptr<vad::VoiceActivityDetector> detector;
};

using Block = std::vector<float>;

class CaptureLoop {
 public:
  static constexpr size_t kFrame = 480;
  static constexpr std::chrono::milliseconds kCommandPoll{20};

  // `detector` may be null: every frame then counts as speech.
  CaptureLoop(std::unique_ptr<resampler::AudioResampler> resampler, std::shared_ptr<SharedDetector> detector);

  // Runs until Shutdown or until the sample queue closes.
  void run(Receiver<Block>& samples, Receiver<CaptureCommand>& commands);

  // One step each, for the loop and for tests.
  void on_block(std::span<const float> block);
  // Returns false for Shutdown.
  bool handle(CaptureCommand command, Receiver<Block>& samples);

  bool recording() const { return recording_; }

 private:
  bool handle_waiting(Receiver<CaptureCommand>& commands, Receiver<Block>& samples, std::optional<Block>& held);
  void feed_frames(std::span<const float> samples16k, bool enabled);
  void end_frame(bool enabled);
  bool process_frame(std::span<const float> frame, bool enabled);
  void start();
  CapturedAudio stop(Receiver<Block>& samples);

  std::unique_ptr<resampler::AudioResampler> resampler_;
  std::shared_ptr<SharedDetector> detector_;
  bool recording_ = false;
  bool previous_was_speech_ = false;
  std::vector<float> speech_;
  std::vector<size_t> boundaries_;
  std::vector<float> frame_;
};

}  // namespace parlet::audio::recorder
