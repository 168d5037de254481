/*
 * Runs one streaming call as a loop of callbacks: read_next fetches an item, on_item turns it into
 * a session step, advance runs that step on the audio pool, and act reads, transcribes or ends
 * according to the result. After a transcription the loop goes back through resume(), because the
 * chunk that produced the utterance may still hold unpushed frames. Exactly one callback chain is
 * in flight, and that is what lets the session go without a lock.
 */
#include "service/handlers/StreamCall.h"

#include <fmt/format.h>

#include <chrono>

#include "log/Log.h"
#include "service/handlers/TranscriptText.h"
#include "vad/VadSettings.h"

namespace parlet::handlers {
namespace {

constexpr const char* kTarget = "parlet::service";

const char* code_name(rpc::StatusCode code) {
  // Indexed by the numeric status code, so the order must follow the gRPC numbering from 0 to 16;
  // Internal, for example, is 13.
  static constexpr const char* kNames[] = {
      "Ok",         "Cancelled",          "Unknown", "InvalidArgument", "DeadlineExceeded", "NotFound",
      "AlreadyExists", "PermissionDenied", "ResourceExhausted", "FailedPrecondition", "Aborted", "OutOfRange",
      "Unimplemented", "Internal",        "Unavailable", "DataLoss",     "Unauthenticated"};
  auto index = static_cast<std::size_t>(code);
  return index < std::size(kNames) ? kNames[index] : "Unknown";
}

// Carries the time together with the result, since it is measured on the pool thread and reported
// from the completion.
struct TimedTranscript {
  quillon::Expected<TranscriptResult, EngineError> result;
  std::uint32_t processing_time_ms;
};

}  // namespace

std::string describe_stream_error(const rpc::Status& status) {
  std::string metadata;
  for (const auto& [key, value] : status.metadata)
    metadata += fmt::format("{}{:?}: {:?}", metadata.empty() ? "" : ", ", key, value);
  // Doubled braces print as literal ones, and {:?} quotes and escapes the text. Empty metadata
  // therefore ends the line with "metadata: {}".
  return fmt::format("status: {}, message: {:?}, details: [], metadata: {{{}}}", code_name(status.code),
                     status.message, metadata);
}

// The call keeps only a reference to the runtime, which must outlive it. It has to be owned by a
// shared_ptr before read_next, which uses shared_from_this.
void StreamCall::start(std::shared_ptr<rpc::ChunkStream> stream, std::shared_ptr<vad::SileroModelPool> vad_models,
                       TranscriptionEngine engine, rpc::Runtime& runtime) {
  auto call = std::make_shared<StreamCall>(std::move(stream), std::move(vad_models), std::move(engine), runtime);
  call->read_next();
}

// The session's factory holds its own share of the model pool, so the pool lives at least as long
// as the session can still create a detector.
StreamCall::StreamCall(std::shared_ptr<rpc::ChunkStream> stream, std::shared_ptr<vad::SileroModelPool> vad_models,
                       TranscriptionEngine engine, rpc::Runtime& runtime)
    : stream_(std::move(stream)),
      engine_(std::move(engine)),
      runtime_(runtime),
      session_([vad_models = std::move(vad_models)](const vad::VadSettings& settings) {
        return vad::make_smoothed_silero(*vad_models, settings);
      }) {}

void StreamCall::read_next() {
  stream_->read([self = shared_from_this()](rpc::StreamItem item) { self->on_item(std::move(item)); });
}

void StreamCall::on_item(rpc::StreamItem item) {
  if (auto* chunk = std::get_if<wire::StreamChunkRequest>(&item)) {
    advance([chunk = std::move(*chunk)](StreamSession& session) mutable { return session.on_chunk(std::move(chunk)); });
  } else if (auto* failure = std::get_if<rpc::Status>(&item)) {
    end(rpc::make_status(rpc::StatusCode::Internal, "Stream error: " + describe_stream_error(*failure)));
  } else {
    // The remaining alternative is taken as the end of input, which may still yield a last
    // utterance.
    advance([](StreamSession& session) { return session.on_end(); });
  }
}

template <class Step>
void StreamCall::advance(Step step) {
  // Both lambdas hold the call alive. The step is moved in and the lambda is mutable so that a
  // chunk's audio can be moved on to the session instead of copied.
  runtime_.run_audio(
      [self = shared_from_this(), step = std::move(step)]() mutable { return step(self->session_); },
      [self = shared_from_this()](Expected<StreamStep, std::string> next) {
        if (!next) {
          self->end(rpc::make_status(rpc::StatusCode::Internal, "Task failed: " + next.error()));
          return;
        }
        self->act(std::move(*next));
      });
}

void StreamCall::act(StreamStep step) {
  if (std::holds_alternative<StreamReadNext>(step)) {
    read_next();
  } else if (auto* utterance = std::get_if<StreamUtterance>(&step)) {
    transcribe(std::move(*utterance));
  } else {
    end(std::move(std::get<StreamFinish>(step).status));
  }
}

void StreamCall::transcribe(StreamUtterance utterance) {
  const auto kind = utterance.kind;
  // Taken before the task is queued, so the reported time includes any wait for a pool thread.
  const auto start = std::chrono::steady_clock::now();
  runtime_.run_blocking(
      [engine = engine_, samples = std::move(utterance.samples), timestamps = utterance.include_timestamps,
       start]() {
        // The empty boundary list leaves the utterance whole, as the session has already cut it,
        // and no per-call config is given.
        auto result = engine.transcribe_segments(samples, {}, std::nullopt, timestamps);
        return TimedTranscript{std::move(result), elapsed_ms(start)};
      },
      [self = shared_from_this(), kind](Expected<TimedTranscript, std::string> done) {
        if (!done) {
          self->end(rpc::make_status(rpc::StatusCode::Internal, "Task failed: " + done.error()));
          return;
        }
        // Separate from the check above: there the task itself failed, here it ran and the engine
        // returned an error.
        if (!done->result) {
          self->end(rpc::make_status(rpc::StatusCode::Internal,
                                     "Transcription failed: " + done->result.error().full_message()));
          return;
        }
        TranscriptResult transcript = std::move(*done->result);
        const std::uint32_t ms = done->processing_time_ms;
        if (kind != StreamUtterance::Kind::SkipVad && !transcript.text.empty()) {
          QLOG_INFO(kTarget, "Stream {}: {} chars ({}ms)", kind == StreamUtterance::Kind::Final ? "final" : "segment",
                    character_count(transcript.text), ms);
          QLOG_DEBUG(kTarget, "Stream text: {}", transcript.text);
        }
        if (transcript.text.empty()) {
          // Nothing is written, but the session must still be resumed: it either pushes the frames
          // left over, asks for the next chunk, or finishes if this was the final utterance.
          self->advance([](StreamSession& session) { return session.resume(); });
          return;
        }
        // A response the client no longer takes is dropped; input is still read until it ends.
        self->stream_->write(to_wire_response(std::move(transcript), ms), [self](bool) {
          self->advance([](StreamSession& session) { return session.resume(); });
        });
      });
}

// No status means a normal end. Callers schedule no further step after this, so the references
// that kept the call alive run out.
void StreamCall::end(std::optional<rpc::Status> status) {
  if (!status) QLOG_INFO(kTarget, "TranscribeStream completed");
  stream_->finish(std::move(status));
}

}  // namespace parlet::handlers
