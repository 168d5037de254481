#include "audio/recorder/CaptureLoop.h"

#include <algorithm>

namespace parlet::audio::recorder {

CaptureLoop::CaptureLoop(std::unique_ptr<resampler::AudioResampler> resampler,
                         std::shared_ptr<SharedDetector> detector)
    : resampler_(std::move(resampler)), detector_(std::move(detector)) {
  frame_.reserve(kFrame);
}

void CaptureLoop::run(Receiver<Block>& samples, Receiver<CaptureCommand>& commands) {
  for (;;) {
    RecvStatus status;
    std::optional<Block> block = samples.recv_for(kCommandPoll, &status);
    if (status == RecvStatus::Closed) return;
    // Waiting commands go before the block in hand: the stream is opened for one recording, so no block it
    // delivers is older than the Start sent right after opening, and a block that woke the loop must not be
    // thrown away because Start was still queued behind it.
    if (!handle_waiting(commands, samples, block)) return;
    while (block) {
      on_block(*block);
      block = samples.try_recv(&status);
      if (!handle_waiting(commands, samples, block)) return;
    }
  }
}

bool CaptureLoop::handle_waiting(Receiver<CaptureCommand>& commands, Receiver<Block>& samples,
                                 std::optional<Block>& held) {
  while (auto command = commands.try_recv()) {
    // Stop takes the block in hand along with every block still queued.
    if (command->kind == CaptureCommand::Kind::Stop && held) {
      on_block(*held);
      held.reset();
    }
    if (!handle(std::move(*command), samples)) return false;
  }
  return true;
}

void CaptureLoop::on_block(std::span<const float> block) {
  resampler_->push(block, [&](std::span<const float> s) { feed_frames(s, recording_); });
}

bool CaptureLoop::handle(CaptureCommand command, Receiver<Block>& samples) {
  switch (command.kind) {
    case CaptureCommand::Kind::Start:
      start();
      return true;
    case CaptureCommand::Kind::Stop:
      // A requester that has gone away loses the audio; the loop goes on.
      (void)command.reply.send(stop(samples));
      return true;
    case CaptureCommand::Kind::Shutdown:
      return false;
  }
  return true;
}

void CaptureLoop::start() {
  speech_.clear();
  boundaries_.clear();
  previous_was_speech_ = false;
  recording_ = true;
  resampler_->reset();
  frame_.clear();
  if (detector_) {
    std::lock_guard lock(detector_->mutex);
    detector_->detector->reset();
  }
}

CapturedAudio CaptureLoop::stop(Receiver<Block>& samples) {
  recording_ = false;
  const auto feed = [&](std::span<const float> s) { feed_frames(s, true); };
  while (auto block = samples.try_recv()) resampler_->push(*block, feed);
  resampler_->flush(feed);
  if (!frame_.empty()) {
    frame_.resize(kFrame, 0.0f);
    end_frame(true);
  }
  CapturedAudio out{std::move(speech_), std::move(boundaries_)};
  speech_ = {};
  boundaries_ = {};
  return out;
}

void CaptureLoop::feed_frames(std::span<const float> samples16k, bool enabled) {
  while (!samples16k.empty()) {
    size_t take = std::min(samples16k.size(), kFrame - frame_.size());
    frame_.insert(frame_.end(), samples16k.begin(), samples16k.begin() + static_cast<std::ptrdiff_t>(take));
    samples16k = samples16k.subspan(take);
    if (frame_.size() == kFrame) end_frame(enabled);
  }
}

void CaptureLoop::end_frame(bool enabled) {
  bool speech = process_frame(frame_, enabled);
  if (!speech && previous_was_speech_) boundaries_.push_back(speech_.size());
  previous_was_speech_ = speech;
  frame_.clear();
}

bool CaptureLoop::process_frame(std::span<const float> frame, bool enabled) {
  if (!enabled) return false;
  if (!detector_) {
    speech_.insert(speech_.end(), frame.begin(), frame.end());
    return true;
  }
  std::lock_guard lock(detector_->mutex);
  auto result = detector_->detector->push_frame(frame);
  if (!result) {
    // A detector failure keeps the frame: better a little noise in the transcript than lost words.
    speech_.insert(speech_.end(), frame.begin(), frame.end());
    return true;
  }
  if (!result->speech) return false;
  speech_.insert(speech_.end(), result->samples.begin(), result->samples.end());
  return true;
}

}  // namespace parlet::audio::recorder
