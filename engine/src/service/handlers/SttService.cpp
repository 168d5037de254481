/*
 * Answers the RPC methods: short ones reply at once on the calling thread, recording ones are
 * forwarded, and those that load, unload or transcribe go to the runtime's pools and reply from a
 * completion callback. Transcribe passes through two pools, first audio for the boundaries and
 * then blocking for the model. Callbacks capture copies of the engine and shared pointers instead
 * of the service, so a pending call does not depend on the service object. Streaming calls and
 * whole-buffer calls draw their detectors from the same model pool.
 */
#include "service/handlers/SttService.h"

#include <sys/stat.h>

#include <chrono>

#include "log/Log.h"
#include "service/handlers/AudioSamples.h"
#include "service/handlers/EngineVersion.h"
#include "service/handlers/HeapRelease.h"
#include "service/handlers/SettingsMapping.h"
#include "service/handlers/SpeechBoundaries.h"
#include "service/handlers/StreamCall.h"
#include "service/handlers/TranscriptText.h"

namespace parlet::handlers {
namespace {

constexpr const char* kTarget = "parlet::service";

template <class T>
void fail(const rpc::Reply<T>& reply, rpc::StatusCode code, std::string message) {
  // Wraps the status as the error side of the outcome, so the client sees a failed RPC instead of
  // a response message.
  reply(rpc::Outcome<T>(Unexpected{rpc::make_status(code, std::move(message))}));
}

bool path_exists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;  // follows links; a plain file passes
}

// Pairs the engine's result with the time measured inside the pool task.
struct TimedTranscript {
  quillon::Expected<TranscriptResult, EngineError> result;
  std::uint32_t processing_time_ms;
};

}  // namespace

// The model pool is built from the member vad_model_path_, not from the parameter, which has been
// moved from by then. The member must therefore be declared before vad_models_, as members are
// initialised in declaration order.
SttService::SttService(std::string vad_model_path, TranscriptionEngine engine, rpc::Runtime& runtime,
                       std::shared_ptr<RecordingMethods> recording)
    : vad_model_path_(std::move(vad_model_path)),
      vad_models_(std::make_shared<vad::SileroModelPool>(vad_model_path_, vad::kFrameSamples)),
      engine_(std::move(engine)),
      runtime_(runtime),
      recording_(std::move(recording)) {}

// Does not consult the engine, so it answers healthy even when no model is loaded.
void SttService::HealthCheck(wire::HealthCheckRequest, rpc::Reply<wire::HealthCheckResponse> reply) {
  QLOG_DEBUG(kTarget, "HealthCheck request");
  reply(wire::HealthCheckResponse{true, kEngineVersion});
}

void SttService::GetStatus(wire::GetStatusRequest, rpc::Reply<wire::GetStatusResponse> reply) {
  QLOG_DEBUG(kTarget, "GetStatus request");
  reply(wire::GetStatusResponse{engine_.status(), ""});
}

void SttService::LoadModel(wire::LoadModelRequest request, rpc::Reply<wire::LoadModelResponse> reply) {
  QLOG_DEBUG(kTarget, "LoadModel request: model_id={}", request.model_id);
  // Checked before queueing, so a mistyped path is answered at once without taking a pool thread.
  if (!path_exists(request.model_id)) {
    QLOG_WARN(kTarget, "LoadModel failed: path does not exist: {}", request.model_id);
    // A missing path is an ordinary response with false and a message; the RPC itself succeeds.
    reply(wire::LoadModelResponse{false, "Model path does not exist: " + request.model_id});
    return;
  }
  runtime_.run_blocking(
      [engine = engine_, path = request.model_id] {
        auto loaded = engine.load_model(path);
        // The task must return a value: an empty string for success, else the error's whole chain.
        return loaded ? std::optional<std::string>() : std::optional<std::string>(loaded.error().full_message());
      },
      [reply = std::move(reply), path = request.model_id](Expected<std::optional<std::string>, std::string> done) {
        // Three outcomes arrive here: a task that failed becomes an INTERNAL status, a load error
        // becomes a response with false, and an empty optional means the model is loaded.
        if (!done) {
          fail(reply, rpc::StatusCode::Internal, "Task failed: " + done.error());
        } else if (*done) {
          QLOG_ERROR(kTarget, "LoadModel error: {}", **done);
          reply(wire::LoadModelResponse{false, "Failed to load model: " + **done});
        } else {
          QLOG_INFO(kTarget, "LoadModel success: {}", path);
          reply(wire::LoadModelResponse{true, "Model loaded"});
        }
      });
}

void SttService::UnloadModel(wire::UnloadModelRequest, rpc::Reply<wire::UnloadModelResponse> reply) {
  QLOG_DEBUG(kTarget, "UnloadModel request");
  // unload_model waits for a running transcription to release the model: keep that wait off the I/O threads.
  runtime_.run_blocking(
      [engine = engine_] {
        engine.unload_model();
        // The value carries no information; it only gives the task a result to return.
        return true;
      },
      [reply = std::move(reply)](Expected<bool, std::string> done) {
        if (!done) {
          fail(reply, rpc::StatusCode::Internal, "Task failed: " + done.error());
          return;
        }
        QLOG_INFO(kTarget, "UnloadModel success");
        reply(wire::UnloadModelResponse{true});
      });
}

void SttService::GetSettings(wire::GetSettingsRequest, rpc::Reply<wire::GetSettingsResponse> reply) {
  reply(wire::GetSettingsResponse{to_wire_settings(engine_.settings())});
}

void SttService::UpdateSettings(wire::UpdateSettingsRequest request, rpc::Reply<wire::UpdateSettingsResponse> reply) {
  if (!request.settings) {
    fail(reply, rpc::StatusCode::InvalidArgument, "settings required");
    return;
  }
  // Checked before anything is stored, so a refused update leaves the current settings as they
  // were.
  if (auto error = beam_size_error(request.settings->beam_size)) {
    QLOG_WARN(kTarget, "UpdateSettings refused: {}", *error);
    fail(reply, rpc::StatusCode::InvalidArgument, std::move(*error));
    return;
  }
  // Replaces the whole config, so a client that wants to change one field should send back the
  // others as GetSettings gave them.
  engine_.update_settings(from_wire_settings(*request.settings));
  reply(wire::UpdateSettingsResponse{true});
}

void SttService::ListAudioDevices(wire::ListAudioDevicesRequest request,
                                  rpc::Reply<wire::ListAudioDevicesResponse> reply) {
  recording_->ListAudioDevices(std::move(request), std::move(reply));
}

void SttService::StartRecording(wire::StartRecordingRequest request, rpc::Reply<wire::StartRecordingResponse> reply) {
  recording_->StartRecording(std::move(request), std::move(reply));
}

void SttService::StopRecording(wire::StopRecordingRequest request, rpc::Reply<wire::StopRecordingResponse> reply) {
  recording_->StopRecording(std::move(request), std::move(reply));
}

void SttService::CancelRecording(wire::CancelRecordingRequest request,
                                 rpc::Reply<wire::CancelRecordingResponse> reply) {
  recording_->CancelRecording(std::move(request), std::move(reply));
}

// Everything that can be refused is checked here, before any work is queued. The audio then goes
// to the audio pool and on to transcribe(), with the reply moved along so that it is answered once
// at whichever stage ends the call.
void SttService::Transcribe(wire::TranscribeRequest request, rpc::Reply<wire::TranscribeResponse> reply) {
  QLOG_DEBUG(kTarget, "Transcribe request: {} bytes of audio", request.audio_pcm_f32le.size());
  auto samples = samples_from_f32le(request.audio_pcm_f32le);
  if (!samples) {
    fail(reply, rpc::StatusCode::InvalidArgument, "audio_pcm_f32le must be a multiple of 4 bytes");
    return;
  }
  // An unset beam size needs no check, because override_from_params fills in the engine's default.
  if (request.params && request.params->beam_size) {
    if (auto error = beam_size_error(*request.params->beam_size)) {
      QLOG_WARN(kTarget, "Transcribe refused: {}", *error);
      fail(reply, rpc::StatusCode::InvalidArgument, std::move(*error));
      return;
    }
  }
  request.audio_pcm_f32le = {};  // the samples are the only copy from here on
  std::optional<TranscriptionConfig> override_config;
  // Absent params and empty params differ: absent leaves no override at all, while an empty
  // message gives a complete config of defaults in place of the stored settings.
  if (request.params) override_config = override_from_params(*request.params);

  // The VAD pass runs the Silero model over the whole buffer: audio work, kept off the pool that transcriptions
  // block. The processing time starts once the boundaries are known, before the transcription queues for the model.
  struct Prepared {
    std::vector<float> samples;
    std::vector<std::uint64_t> boundaries;
  };
  // The lambdas are mutable so that the sample buffer can be moved from stage to stage; a long
  // recording is not copied on the way.
  runtime_.run_audio(
      [vad_models = vad_models_, samples = std::move(*samples), skip_vad = request.skip_vad,
       vad_config = request.vad_config]() mutable {
        Prepared prepared;
        if (skip_vad)
          QLOG_DEBUG(kTarget, "Transcribe: skip_vad=true, skipping VAD");
        else
          prepared.boundaries = request_boundaries(*vad_models, vad_config, samples);
        // Moved only after the boundary pass, which reads the same buffer through a span. With
        // skip_vad the boundaries stay empty and the buffer is one segment.
        prepared.samples = std::move(samples);
        return prepared;
      },
      [engine = engine_, &runtime = runtime_, override_config = std::move(override_config),
       include_timestamps = request.include_timestamps,
       reply = std::move(reply)](Expected<Prepared, std::string> prepared) mutable {
        if (!prepared) {
          fail(reply, rpc::StatusCode::Internal, "Task failed: " + prepared.error());
          return;
        }
        // Called without a captured service pointer, so transcribe() must remain a static member.
        transcribe(engine, runtime, std::move(prepared->samples), std::move(prepared->boundaries),
                   std::move(override_config), include_timestamps, std::move(reply));
      });
}

void SttService::transcribe(TranscriptionEngine engine, rpc::Runtime& runtime, std::vector<float> samples,
                            std::vector<std::uint64_t> boundaries, std::optional<TranscriptionConfig> override_config,
                            bool include_timestamps, rpc::Reply<wire::TranscribeResponse> reply) {
  const auto start = std::chrono::steady_clock::now();
  // Read before the samples are moved into the task, after which the size would be lost. The bound
  // is 20 * 16000 = 320000 samples, and exactly that many already counts as long.
  const bool long_call = samples.size() >= kHeapReleaseSamples;
  runtime.run_blocking(
      [engine = std::move(engine), samples = std::move(samples), boundaries = std::move(boundaries),
       override_config = std::move(override_config), include_timestamps, start] {
        // Runs on a blocking-pool thread, which it occupies for the whole transcription.
        auto result = engine.transcribe_segments(samples, boundaries, override_config, include_timestamps);
        return TimedTranscript{std::move(result), elapsed_ms(start)};
      },
      [reply = std::move(reply), long_call](Expected<TimedTranscript, std::string> done) {
        if (long_call) releaseFreedHeap();  // the call's buffers are freed by now
        if (!done) {
          fail(reply, rpc::StatusCode::Internal, "Task failed: " + done.error());
          return;
        }
        // The task ran but the engine refused or failed. Unlike a failed model load, this is
        // reported as an INTERNAL status.
        if (!done->result) {
          fail(reply, rpc::StatusCode::Internal, "Transcription failed: " + done->result.error().full_message());
          return;
        }
        TranscriptResult transcript = std::move(*done->result);
        // The info line gives only time and length; the spoken text itself appears at debug level
        // alone.
        QLOG_INFO(kTarget, "Transcribe completed in {}ms: {} chars", done->processing_time_ms,
                  character_count(transcript.text));
        QLOG_DEBUG(kTarget, "Transcribe text: {}", transcript.text);
        reply(to_wire_response(std::move(transcript), done->processing_time_ms));
      });
}

// Returns as soon as the first read is requested. No status here means the call was taken on;
// later errors reach the client when StreamCall finishes the stream.
std::optional<rpc::Status> SttService::TranscribeStream(std::shared_ptr<rpc::ChunkStream> stream) {
  QLOG_DEBUG(kTarget, "TranscribeStream started");
  StreamCall::start(std::move(stream), vad_models_, engine_, runtime_);
  return std::nullopt;
}

}  // namespace parlet::handlers
