/*
 * Answers the speech engine's calls with fixed or echoed data, so that the RPC server can be
 * tested without a model or audio hardware. Most handlers count the call and reply at once;
 * Transcribe replies from the runtime's blocking pool, and a stream is handled by a loop of read,
 * answer, read again. mutex_ guards the recorded requests and stream items, the scripted statuses
 * and the stored settings. TestServer joins runtime, engine and server on a local port and takes
 * them down in a fixed order.
 */
#include "FakeSttEngine.h"

#include <stdexcept>
#include <thread>

namespace parlet::testing {

using rpc::make_status;
using rpc::StatusCode;

void FakeSttEngine::HealthCheck(wire::HealthCheckRequest, rpc::Reply<wire::HealthCheckResponse> reply) {
  ++handler_calls;
  reply(wire::HealthCheckResponse{true, "1.0.1"});
}

// Refuses every path: "no model at <path>"; the path "throw" makes the handler throw "boom" instead.
void FakeSttEngine::LoadModel(wire::LoadModelRequest request, rpc::Reply<wire::LoadModelResponse> reply) {
  ++handler_calls;
  // Thrown after the call is counted and before any reply, so the caller of the handler has to
  // deal with the exception.
  if (request.model_id == "throw") throw std::runtime_error("boom");
  reply(wire::LoadModelResponse{false, "no model at " + request.model_id});
}

void FakeSttEngine::UnloadModel(wire::UnloadModelRequest, rpc::Reply<wire::UnloadModelResponse> reply) {
  ++handler_calls;
  reply(wire::UnloadModelResponse{true});
}

void FakeSttEngine::GetStatus(wire::GetStatusRequest, rpc::Reply<wire::GetStatusResponse> reply) {
  ++handler_calls;
  reply(wire::GetStatusResponse{wire::ENGINE_STATUS_READY, ""});
}

void FakeSttEngine::ListAudioDevices(wire::ListAudioDevicesRequest, rpc::Reply<wire::ListAudioDevicesResponse> reply) {
  ++handler_calls;
  reply(wire::ListAudioDevicesResponse{{{"Built-in Microphone", true}, {"USB Headset", false}}});
}

// Echoes the device: "recording from <name>" or "recording from default".
void FakeSttEngine::StartRecording(wire::StartRecordingRequest request, rpc::Reply<wire::StartRecordingResponse> reply) {
  ++handler_calls;
  // Only an absent name becomes "default"; a name that is present but empty is echoed as it is.
  reply(wire::StartRecordingResponse{true, "recording from " + request.device_name.value_or("default")});
}

void FakeSttEngine::StopRecording(wire::StopRecordingRequest, rpc::Reply<wire::StopRecordingResponse> reply) {
  ++handler_calls;
  // No recording state is kept, so this refusal comes even after a successful StartRecording.
  reply(rpc::Outcome<wire::StopRecordingResponse>(Unexpected{make_status(StatusCode::FailedPrecondition, "Not recording")}));
}

void FakeSttEngine::CancelRecording(wire::CancelRecordingRequest, rpc::Reply<wire::CancelRecordingResponse> reply) {
  ++handler_calls;
  reply(wire::CancelRecordingResponse{true});
}

// Text "<n> bytes", processing time 7 ms, one token per 4 bytes when timestamps are asked for; after the scripted
// delay, on the blocking pool; or the scripted status.
void FakeSttEngine::Transcribe(wire::TranscribeRequest request, rpc::Reply<wire::TranscribeResponse> reply) {
  ++handler_calls;
  std::optional<rpc::Status> scripted;
  {
    // The request is recorded even when a scripted status will refuse it. The lock ends before the
    // reply, so whatever the reply sets off can use the accessors without a deadlock.
    std::lock_guard lock(mutex_);
    transcribe_requests_.push_back(request);
    scripted = transcribe_status_;
  }
  if (scripted) {
    reply(Unexpected{*scripted});
    return;
  }
  // Plain values are copied out here, so the pool job depends on neither the request nor this
  // object.
  const int delay = transcribe_delay_ms.load();
  const std::size_t bytes = request.audio_pcm_f32le.size();
  const bool tokens = request.include_timestamps;
  runtime_.run_blocking(
      [delay, bytes, tokens] {
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        wire::TranscribeResponse response{std::to_string(bytes) + " bytes", 7, {}};
        // Stops at four tokens: 12 bytes give t0 to t2 with the times 0/10, 10/20 and 20/30, and
        // 400 bytes give only t0 to t3.
        if (tokens)
          for (std::size_t i = 0; i < bytes / 4 && i < 4; ++i)
            response.tokens.push_back({"t" + std::to_string(i), static_cast<std::uint32_t>(i * 10),
                                       static_cast<std::uint32_t>(i * 10 + 10)});
        return response;
      },
      [reply](Expected<wire::TranscribeResponse, std::string> result) {
        if (result)
          reply(std::move(*result));
        else
          reply(Unexpected{make_status(StatusCode::Internal, "Task failed: " + result.error())});
      });
}

// Answers every chunk with "<n> bytes"; a chunk whose audio is not whole samples ends the call with
// INVALID_ARGUMENT "audio must be f32le"; an inbound error ends it with INTERNAL "Stream error: <message>"; a chunk
// with skip_vad ends it with INTERNAL "failed after skip" (a status after earlier messages).
std::optional<rpc::Status> FakeSttEngine::TranscribeStream(std::shared_ptr<rpc::ChunkStream> stream) {
  ++handler_calls;
  {
    std::lock_guard lock(mutex_);
    // A refusal is returned before anything is read, and streams_finished does not count it. An
    // empty return means that stream_next ends the call through the stream.
    if (stream_refusal_) return stream_refusal_;
  }
  stream_next(std::move(stream));
  return std::nullopt;
}

// Handles one item. The callbacks hold the stream's shared pointer, which keeps it alive between
// steps, and outside a burst the next read starts only from the write's callback, so answers keep
// the order of the chunks.
void FakeSttEngine::stream_next(std::shared_ptr<rpc::ChunkStream> stream) {
  stream->read([this, stream](rpc::StreamItem item) {
    {
      std::lock_guard lock(mutex_);
      // Recorded before it is judged, so the end marker, errors and refused chunks appear in
      // stream_items() too.
      stream_items_.push_back(item);
    }
    if (std::holds_alternative<rpc::StreamEnd>(item)) {
      ++streams_finished;
      stream->finish();
      return;
    }
    if (auto* status = std::get_if<rpc::Status>(&item)) {
      ++streams_finished;
      stream->finish(make_status(StatusCode::Internal, "Stream error: " + status->message));
      return;
    }
    // The end marker and the status have returned above, so the item must be a chunk here.
    const auto& chunk = std::get<wire::StreamChunkRequest>(item);
    // Checked before skip_vad: a 6-byte chunk with the flag set ends with INVALID_ARGUMENT, not
    // with "failed after skip".
    if (chunk.audio_pcm_f32le.size() % 4 != 0) {
      ++streams_finished;
      stream->finish(make_status(StatusCode::InvalidArgument, "audio must be f32le"));
      return;
    }
    if (chunk.skip_vad) {
      ++streams_finished;
      stream->finish(make_status(StatusCode::Internal, "failed after skip"));
      return;
    }
    // Writes without waiting for earlier ones, then finishes at once. A burst of 3 sends "burst 0"
    // to "burst 2", and each callback adds to writes_queued or writes_dropped.
    if (const int burst = stream_burst.load(); burst > 0) {
      for (int i = 0; i < burst; ++i)
        stream->write(wire::StreamChunkResponse{"burst " + std::to_string(i), 1, {}},
                      [this](bool queued) { ++(queued ? writes_queued : writes_dropped); });
      ++streams_finished;
      stream->finish();
      return;
    }
    wire::StreamChunkResponse response{std::to_string(chunk.audio_pcm_f32le.size()) + " bytes", 3, {}};
    // The flag is ignored: a write that was not queued is still followed by the next read.
    stream->write(std::move(response), [this, stream](bool) { stream_next(stream); });
  });
}

void FakeSttEngine::GetSettings(wire::GetSettingsRequest, rpc::Reply<wire::GetSettingsResponse> reply) {
  ++handler_calls;
  wire::EngineSettings settings;
  {
    std::lock_guard lock(mutex_);
    if (settings_) settings = *settings_;
  }
  // Changed only in the reply; stored_settings() still returns what the client sent.
  settings.selected_microphone.reset();
  settings.model_unload_timeout = "never";
  reply(wire::GetSettingsResponse{settings});
}

void FakeSttEngine::UpdateSettings(wire::UpdateSettingsRequest request, rpc::Reply<wire::UpdateSettingsResponse> reply) {
  ++handler_calls;
  if (!request.settings) {
    reply(Unexpected{make_status(StatusCode::InvalidArgument, "settings required")});
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // Replaces the earlier settings as a whole, with no merging of fields.
    settings_ = request.settings;
  }
  reply(wire::UpdateSettingsResponse{true});
}

// The status stays in force for all later calls until it is set to nullopt.
void FakeSttEngine::set_transcribe_status(std::optional<rpc::Status> status) {
  std::lock_guard lock(mutex_);
  transcribe_status_ = std::move(status);
}

void FakeSttEngine::set_stream_refusal(std::optional<rpc::Status> status) {
  std::lock_guard lock(mutex_);
  stream_refusal_ = std::move(status);
}

std::vector<wire::TranscribeRequest> FakeSttEngine::transcribe_requests() const {
  std::lock_guard lock(mutex_);
  return transcribe_requests_;
}

// Returns a copy made under the lock, so a test can look at it while a stream is still running.
std::vector<rpc::StreamItem> FakeSttEngine::stream_items() const {
  std::lock_guard lock(mutex_);
  return stream_items_;
}

std::optional<wire::EngineSettings> FakeSttEngine::stored_settings() const {
  std::lock_guard lock(mutex_);
  return settings_;
}

// The engine is built from *runtime, so the runtime has to be initialised first.
TestServer::TestServer(rpc::ServerOptions options)
    : runtime(std::make_unique<rpc::Runtime>(2, 2)), engine(std::make_shared<FakeSttEngine>(*runtime)) {
  server = std::make_unique<rpc::Server>(*runtime, engine, std::move(options));
  // Port 0 lets the system pick a free port, so several test servers can run at once.
  if (auto error = server->listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)))
    throw std::runtime_error("test server cannot listen: " + error.message());
  server->start();
}

// The server stops before the runtime it was built on, and is destroyed while runtime and engine
// still exist.
TestServer::~TestServer() {
  server->stop();
  runtime->stop();
  server.reset();
}

}  // namespace parlet::testing
