/*
 * Serves recording requests as jobs on worker threads: the public methods queue work on the audio
 * pool and answer from the completion that receives the job's result. The jobs share one State,
 * whose mutex-guarded slot says whether a recording exists; a start fills it once the capture
 * thread has accepted its command, and a stop or cancel joins that thread and empties it. A stop
 * has a second leg, in which the captured audio moves through the completion into transcribe(),
 * which waits for the model on the blocking pool and then replies.
 */
#include "service/recording/RecordingService.h"

#include "audio/recorder/InputDevices.h"
#include "common/SampleRate.h"
#include "log/Log.h"
#include "service/handlers/TranscriptText.h"
#include "vad/VadSettings.h"

#include <chrono>

namespace parlet::service {
namespace {

constexpr const char* kTarget = "parlet::service";

using audio::recorder::CaptureCommand;
using rpc::StatusCode;
using rpc::make_status;

// "1.234567s", "12.5ms", "830µs", "95ns": whole units without trailing zeros.
std::string format_elapsed(std::chrono::nanoseconds d) {
  // The one caller measures with a steady clock, which never runs backwards, so the count is not
  // negative and the unsigned cast keeps its value.
  auto n = static_cast<uint64_t>(d.count());
  auto scaled = [](uint64_t value, uint64_t unit, const char* suffix) {
    std::string s = std::to_string(value / unit);
    if (uint64_t frac = value % unit) {
      std::string digits = std::to_string(frac);
      // As a number the remainder has lost its leading zeros, so they are put back before the
      // trailing ones go. 1,050,000 ns in ms leaves 50000; the unit has seven digits, so the
      // fraction is padded to six, 050000, and trimmed to give 1.05ms.
      digits.insert(0, std::to_string(unit).size() - 1 - digits.size(), '0');
      while (!digits.empty() && digits.back() == '0') digits.pop_back();
      s += "." + digits;
    }
    return s + suffix;
  };
  // Picks the largest unit with a whole part of at least 1: 999,999 ns prints as 999.999µs,
  // 1,000,000 ns as 1ms.
  if (n >= 1'000'000'000) return scaled(n, 1'000'000'000, "s");
  if (n >= 1'000'000) return scaled(n, 1'000'000, "ms");
  if (n >= 1'000) return scaled(n, 1'000, "µs");
  return std::to_string(n) + "ns";
}

}  // namespace

// Kept apart from the service and held by shared_ptr, so that a queued job owns what it works on
// even if the service object goes first.
struct RecordingService::State {
  State(TranscriptionEngine e, DetectorFactory d, std::shared_ptr<audio::recorder::CaptureBackend> b)
      : engine(std::move(e)), detectors(std::move(d)), backend(std::move(b)) {}

  TranscriptionEngine engine;
  DetectorFactory detectors;
  std::shared_ptr<audio::recorder::CaptureBackend> backend;
  std::mutex slot_mutex;
  // Read and written only under slot_mutex. It is filled after the start command was sent and
  // emptied after the capture thread was joined, so whoever holds the mutex and finds it empty may
  // open a device.
  std::optional<RecordingSession> slot;

  // Called with slot_mutex held, so no new start can set the recording status between the slot's
  // reset and this call.
  void leave_recording_status() const {
    engine.settle_status();
  }
};

// The factory keeps its own copy of the path and runs inside StartRecording, so an error in making
// the detector surfaces there and not at construction.
RecordingService::RecordingService(TranscriptionEngine engine, std::string vad_model_path,
                                   std::shared_ptr<audio::recorder::CaptureBackend> backend, rpc::Runtime& runtime)
    : RecordingService(
          std::move(engine),
          [path = std::move(vad_model_path)] { return vad::make_smoothed_silero(path, vad::VadSettings{}); },
          std::move(backend), runtime) {}

RecordingService::RecordingService(TranscriptionEngine engine, DetectorFactory detectors,
                                   std::shared_ptr<audio::recorder::CaptureBackend> backend, rpc::Runtime& runtime)
    : state_(std::make_shared<State>(std::move(engine), std::move(detectors), std::move(backend))),
      runtime_(runtime) {}

// Taking the mutex lets a start or stop in progress finish first; the join then keeps the capture
// thread from outliving the service.
RecordingService::~RecordingService() {
  std::lock_guard lock(state_->slot_mutex);
  if (state_->slot) audio::recorder::join_capture_thread(state_->slot->capture);
}

void RecordingService::ListAudioDevices(wire::ListAudioDevicesRequest, rpc::Reply<wire::ListAudioDevicesResponse> reply) {
  QLOG_DEBUG(kTarget, "ListAudioDevices request");
  runtime_.run_audio(
      [state = state_] { return audio::recorder::list_input_devices(*state->backend); },
      [reply](auto result) {
        // Failures come in two layers: the outer result says whether the job ran to its end, the
        // inner one whether the device query worked.
        if (!result) return reply(Unexpected{make_status(StatusCode::Internal, "Task failed: " + result.error())});
        auto& list = *result;
        if (!list) return reply(Unexpected{make_status(StatusCode::Internal, "Failed to list devices: " + list.error())});
        wire::ListAudioDevicesResponse response;
        for (const auto& d : *list) response.devices.push_back({d.name, d.is_default});
        reply(std::move(response));
      });
}

void RecordingService::StartRecording(wire::StartRecordingRequest request,
                                      rpc::Reply<wire::StartRecordingResponse> reply) {
  QLOG_DEBUG(kTarget, "StartRecording request: device={}",
             request.device_name ? "Some(\"" + *request.device_name + "\")" : std::string("None"));
  using Outcome = rpc::Outcome<wire::StartRecordingResponse>;
  // The mutex stays held through all of the set-up, so a second start arriving meanwhile waits,
  // then finds the slot filled instead of opening the device twice.
  runtime_.run_audio(
      [state = state_, name = std::move(request.device_name)]() -> Outcome {
        std::lock_guard lock(state->slot_mutex);
        // A recording in progress is reported as an ordinary response with false, not as an RPC
        // error.
        if (state->slot) {
          QLOG_WARN(kTarget, "StartRecording rejected: already recording");
          return wire::StartRecordingResponse{false, "Already recording"};
        }
        // Made before the device is touched, so a failure here has nothing to undo.
        auto vad = state->detectors();
        if (!vad) return Unexpected{make_status(StatusCode::Internal, "Failed to create VAD: " + vad.error().message)};
        auto detector = std::make_shared<audio::recorder::SharedDetector>();
        detector->detector = std::move(*vad);

        auto device = audio::recorder::find_input_device(*state->backend, name);
        if (!device)
          return Unexpected{make_status(StatusCode::Internal, "Failed to open recorder: " + device.error())};
        auto capture = audio::recorder::start_capture(state->backend, *device, detector);
        if (!capture)
          return Unexpected{make_status(StatusCode::Internal, "Failed to open recorder: " + capture.error())};
        // The handles have not reached the slot yet, so neither a cancel nor the destructor could
        // join this thread; the error path has to do it.
        if (!capture->commands.send(CaptureCommand::start())) {
          audio::recorder::join_capture_thread(*capture);
          return Unexpected{
              make_status(StatusCode::Internal, "Failed to start recording: sending on a closed channel")};
        }
        // Status and slot change only after the last step that can fail, so a refused start leaves
        // both as they were.
        state->engine.set_status(ENGINE_STATUS_RECORDING);
        state->slot = RecordingSession{std::move(*capture), std::move(detector)};
        QLOG_INFO(kTarget, "Recording started");
        return wire::StartRecordingResponse{true, "Recording started"};
      },
      [reply](auto result) {
        if (!result) return reply(Unexpected{make_status(StatusCode::Internal, "Task failed: " + result.error())});
        reply(std::move(*result));
      });
}

void RecordingService::StopRecording(wire::StopRecordingRequest, rpc::Reply<wire::StopRecordingResponse> reply) {
  QLOG_DEBUG(kTarget, "StopRecording request");
  // Taken before the job is queued, so the reported time includes waiting for both pools as well
  // as the work itself.
  const auto started = std::chrono::steady_clock::now();
  using Stopped = Expected<audio::recorder::CapturedAudio, rpc::Status>;
  // Ending the capture is audio work; only the transcription waits for the model.
  runtime_.run_audio(
      [state = state_]() -> Stopped {
        audio::recorder::CapturedAudio audio;
        {
          std::lock_guard lock(state->slot_mutex);
          if (!state->slot) return Unexpected{make_status(StatusCode::FailedPrecondition, "Not recording")};
          // The order matters: the audio is fetched while the capture thread can still answer,
          // then the thread is joined, and only then are the handles destroyed with the slot.
          auto captured = audio::recorder::request_stop(state->slot->capture.commands);
          if (!captured)
            return Unexpected{make_status(StatusCode::Internal, "Failed to stop recording: " + captured.error())};
          audio = std::move(*captured);
          audio::recorder::join_capture_thread(state->slot->capture);
          state->slot.reset();
          // The recording is over whatever the transcription does.
          state->leave_recording_status();
        }
        return audio;
      },
      [state = state_, &runtime = runtime_, reply, started](Expected<Stopped, std::string> stopped) {
        if (!stopped) return reply(Unexpected{make_status(StatusCode::Internal, "Task failed: " + stopped.error())});
        if (!*stopped) return reply(Unexpected{std::move(stopped->error())});
        transcribe(state, runtime, std::move(**stopped), started, reply);
      });
}

// Static, with everything passed in, because the completion that calls it may run after the
// service is gone; only the runtime, held by reference, must live on. The slot is already empty by
// now, so a new recording can start while this one is transcribed.
void RecordingService::transcribe(std::shared_ptr<State> state, rpc::Runtime& runtime,
                                  audio::recorder::CapturedAudio audio, std::chrono::steady_clock::time_point started,
                                  rpc::Reply<wire::StopRecordingResponse> reply) {
  using Outcome = rpc::Outcome<wire::StopRecordingResponse>;
  runtime.run_blocking(
      [state = std::move(state), audio = std::move(audio), started]() -> Outcome {
        // Seconds of captured samples, not wall-clock time; the division is in double to keep
        // fractions of a second.
        const double duration = double(audio.samples.size()) / double(quillon::kSampleRate);
        std::vector<uint64_t> boundaries(audio.boundaries.begin(), audio.boundaries.end());
        auto transcript = state->engine.transcribe_segments(audio.samples, boundaries, std::nullopt, false);
        if (!transcript)
          return Unexpected{
              make_status(StatusCode::Internal, "Transcription failed: " + transcript.error().full_message())};
        const auto elapsed = std::chrono::steady_clock::now() - started;
        // Dictated text stays out of info-level logs.
        QLOG_INFO(kTarget, "Transcription completed in {}: {} characters",
                  format_elapsed(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed)),
                  handlers::character_count(transcript->text));
        QLOG_DEBUG(kTarget, "Transcript: \"{}\"", transcript->text);
        // The text is moved out last, since both log lines above still read it.
        return wire::StopRecordingResponse{std::move(transcript->text), duration, handlers::elapsed_ms(started)};
      },
      [reply](auto result) {
        if (!result) return reply(Unexpected{make_status(StatusCode::Internal, "Task failed: " + result.error())});
        reply(std::move(*result));
      });
}

void RecordingService::CancelRecording(wire::CancelRecordingRequest, rpc::Reply<wire::CancelRecordingResponse> reply) {
  QLOG_DEBUG(kTarget, "CancelRecording request");
  runtime_.run_audio(
      [state = state_] {
        std::lock_guard lock(state->slot_mutex);
        // The thread is joined without asking for its audio, so the speech is dropped. With no
        // recording the call still answers true.
        if (state->slot) {
          audio::recorder::join_capture_thread(state->slot->capture);
          state->slot.reset();
        }
        state->engine.set_status(ENGINE_STATUS_READY);
        return wire::CancelRecordingResponse{true};
      },
      [reply](auto result) {
        if (!result) return reply(Unexpected{make_status(StatusCode::Internal, "Task failed: " + result.error())});
        reply(std::move(*result));
      });
}

}  // namespace parlet::service
