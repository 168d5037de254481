/*
 * Cuts a stream of chunks into utterances as a state machine that returns one step at a time.
 * Samples wait in pending_ until they fill a frame, the detector's speech output gathers in
 * utterance_, and a change to no speech hands that buffer out. Since a chunk can contain several
 * utterances, the position in pending_ survives between calls and resume() carries on from it.
 */
#include "service/handlers/StreamSession.h"

#include "log/Log.h"
#include "service/handlers/AudioSamples.h"
#include "service/handlers/VadRequestSettings.h"

namespace parlet::handlers {
namespace {
constexpr const char* kTarget = "parlet::service";
}

StreamSession::StreamSession(DetectorFactory make_detector) : make_detector_(std::move(make_detector)) {}

StreamStep StreamSession::on_chunk(wire::StreamChunkRequest chunk) {
  // The latest chunk's flag wins, so an utterance begun under an earlier chunk is cut with the
  // value that is current at the cut.
  include_timestamps_ = chunk.include_timestamps;
  auto samples = samples_from_f32le(chunk.audio_pcm_f32le);
  if (!samples) return StreamFinish{rpc::make_status(rpc::StatusCode::InvalidArgument, "audio must be f32le")};

  if (chunk.skip_vad) {
    // An empty chunk has nothing to transcribe, so the call simply reads on.
    if (samples->empty()) return StreamReadNext{};
    QLOG_DEBUG(kTarget, "Stream skip_vad: transcribing {} samples immediately", samples->size());
    return StreamUtterance{StreamUtterance::Kind::SkipVad, std::move(*samples), chunk.include_timestamps};
  }

  if (!detector_) {
    vad::VadSettings settings = resolve_vad_settings(chunk.vad_config);
    QLOG_DEBUG(kTarget, "Stream VAD config: threshold={}, onset={}, hangover={}", settings.threshold,
               settings.onset_frames, settings.hangover_frames);
    auto detector = make_detector_(settings);
    if (!detector)
      return StreamFinish{
          rpc::make_status(rpc::StatusCode::Internal, "VAD init failed: " + detector.error().message)};
    detector_ = std::move(*detector);
  }

  pending_.insert(pending_.end(), samples->begin(), samples->end());
  return push_pending_frames();
}

StreamStep StreamSession::resume() {
  if (ended_) return StreamFinish{};
  return push_pending_frames();
}

StreamStep StreamSession::push_pending_frames() {
  while (detector_ && pending_.size() - pending_start_ >= vad::kFrameSamples) {
    std::span<const float> frame(pending_.data() + pending_start_, vad::kFrameSamples);
    // Moved on before the push, so a frame the detector fails on is consumed and the loop cannot
    // retry it forever.
    pending_start_ += vad::kFrameSamples;
    auto result = detector_->push_frame(frame);
    if (!result) {
      QLOG_ERROR(kTarget, "VAD error: {}", result.error().message);
      continue;
    }
    if (!result->samples.empty()) {
      utterance_.insert(utterance_.end(), result->samples.begin(), result->samples.end());
      in_speech_ = true;
    } else if (in_speech_ && !utterance_.empty()) {
      in_speech_ = false;
      std::vector<float> cut;
      // Swapping leaves utterance_ empty and ready for the next speech.
      cut.swap(utterance_);
      QLOG_DEBUG(kTarget, "VAD: speech ended, transcribing {} samples", cut.size());
      // Returns without trimming pending_; pending_start_ marks the frame at which resume()
      // continues.
      return StreamUtterance{StreamUtterance::Kind::Segment, std::move(cut), include_timestamps_};
    }
  }
  // Trimmed once after the loop rather than per frame. From 1000 samples two frames are pushed,
  // and the remaining 40 move to the front.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(pending_start_));
  pending_start_ = 0;
  return StreamReadNext{};
}

StreamStep StreamSession::on_end() {
  // Makes the resume() that follows the final utterance finish the call.
  ended_ = true;
  pending_.clear();
  pending_start_ = 0;
  if (utterance_.empty()) return StreamFinish{};
  std::vector<float> rest;
  rest.swap(utterance_);
  in_speech_ = false;
  QLOG_DEBUG(kTarget, "VAD: end of stream, transcribing {} remaining samples", rest.size());
  return StreamUtterance{StreamUtterance::Kind::Final, std::move(rest), include_timestamps_};
}

}  // namespace parlet::handlers
