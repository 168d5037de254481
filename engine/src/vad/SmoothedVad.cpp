/*
 * Copies each frame into the queue, asks the inner detector about it, and feeds the answer to a
 * two-state machine. In silence onset_count_ counts consecutive speech frames; in speech
 * hangover_left_ counts down over silent ones and a speech frame refills it. The opening call
 * returns the joined queue, later ones the newest frame alone.
 */
#include "vad/SmoothedVad.h"

#include <stdexcept>

namespace parlet::vad {

SmoothedVad::SmoothedVad(std::unique_ptr<VoiceActivityDetector> inner, std::uint64_t prefill_frames,
                         std::uint64_t hangover_frames, std::uint64_t onset_frames)
    : inner_(std::move(inner)),
      prefill_frames_(prefill_frames),
      hangover_frames_(hangover_frames),
      onset_frames_(onset_frames) {
  if (!inner_) throw std::invalid_argument("SmoothedVad needs an inner detector");
}

void SmoothedVad::enqueue(std::span<const float> frame) {
  // Buffers travel between spare_ and the queue, so with equal frame sizes a full queue needs no
  // new sample memory.
  spare_.assign(frame.begin(), frame.end());
  frames_.push_back(std::move(spare_));
  spare_.clear();
  // size() - 1 instead of prefill + 1: no overflow for huge prefill values.
  while (frames_.size() - 1 > prefill_frames_) {
    spare_ = std::move(frames_.front());
    frames_.pop_front();
  }
}

VadResult<FrameResult> SmoothedVad::push_frame(std::span<const float> frame) {
  enqueue(frame);
  auto judged = inner_->is_voice_segment(frame);
  if (!judged) return quillon::unexpected(judged.error());
  const bool speech = *judged;
  const std::span<const float> current(frames_.back());

  if (in_speech_) {
    if (speech) {
      hangover_left_ = hangover_frames_;
      return FrameResult::speech_with(current);
    }
    if (hangover_left_ == 0) {
      in_speech_ = false;
      return FrameResult::no_speech();
    }
    --hangover_left_;
    return FrameResult::speech_with(current);
  }

  if (!speech) {
    onset_count_ = 0;
    return FrameResult::no_speech();
  }
  ++onset_count_;
  // With an onset of 2 the second speech frame in a row opens; an onset of 0 acts like 1, as the
  // count is already 1 here.
  if (onset_count_ < onset_frames_) return FrameResult::no_speech();
  in_speech_ = true;
  hangover_left_ = hangover_frames_;
  onset_count_ = 0;
  speech_buffer_.clear();
  for (const auto& queued : frames_) speech_buffer_.insert(speech_buffer_.end(), queued.begin(), queued.end());
  return FrameResult::speech_with(speech_buffer_);
}

VadResult<bool> SmoothedVad::is_voice_segment(std::span<const float> frame) {
  // Advances the same state as push_frame(), so calling both for one frame counts it twice.
  auto result = push_frame(frame);
  if (!result) return quillon::unexpected(result.error());
  return result->speech;
}

void SmoothedVad::reset() {
  frames_.clear();
  speech_buffer_.clear();
  hangover_left_ = 0;
  onset_count_ = 0;
  in_speech_ = false;
}

}  // namespace parlet::vad
