#pragma once
// Turns frame-level decisions into utterances: an utterance opens after `onset_frames` consecutive speech frames
// and hands out the queued frames before it (prefill, up to `prefill_frames` + the onset frame); after its last
// speech frame, `hangover_frames` silent frames still count as speech, and the next silent frame closes it.
//
// Every frame is copied once into a queue of at most prefill_frames + 1 frames; the views handed out point into
// that queue or into the prefill buffer and stay valid until the next call. An error of the inner detector is
// returned as it is and changes nothing but the queue (the frame stays queued). reset() returns to silence with
// empty queues and leaves the inner detector alone. Not thread-safe.

#include "vad/VoiceActivityDetector.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace parlet::vad {

class SmoothedVad final : public VoiceActivityDetector {
 public:
  // `inner` must not be null.
  SmoothedVad(std::unique_ptr<VoiceActivityDetector> inner, std::uint64_t prefill_frames,
              std::uint64_t hangover_frames, std::uint64_t onset_frames);

  VadResult<FrameResult> push_frame(std::span<const float> frame) override;
  VadResult<bool> is_voice_segment(std::span<const float> frame) override;
  void reset() override;

  bool in_speech() const { return in_speech_; }

 private:
  void enqueue(std::span<const float> frame);

  std::deque<std::vector<float>> frames_;
  std::vector<float> speech_buffer_;
  std::unique_ptr<VoiceActivityDetector> inner_;
  std::uint64_t prefill_frames_;
  std::uint64_t hangover_frames_;
  std::uint64_t onset_frames_;
  std::uint64_t hangover_left_ = 0;
  std::uint64_t onset_count_ = 0;
  bool in_speech_ = false;
  std::vector<float> spare_;  // the last frame dropped from the queue, reused for the next copy
};

}  // namespace parlet::vad
