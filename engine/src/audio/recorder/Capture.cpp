/*
 * Opens one input device on a thread of its own and hands its audio to the CaptureLoop. Mono
 * blocks flow from the stream's callback through one channel, while Start, Stop and Shutdown
 * commands come from the caller through another. A promise carries the outcome of opening back to
 * start_capture(), which blocks on it. After that the two threads share only the channels and the
 * detector.
 */
#include "audio/recorder/Capture.h"

#include "audio/recorder/InputConversion.h"
#include "common/SampleRate.h"
#include "log/Log.h"

#include <future>

namespace parlet::audio::recorder {
namespace {

constexpr const char* kTarget = "parlet::audio::recorder";

// Only the order of the numbers matters. Formats outside the first three still get 1, so one of
// them can be chosen when nothing better covers the rate; run_capture() may then refuse it.
int format_rank(SampleFormat f) {
  switch (f) {
    case SampleFormat::F32: return 4;
    case SampleFormat::I16: return 3;
    case SampleFormat::I32: return 2;
    default: return 1;
  }
}

std::string describe_name(CaptureBackend& backend, AudioDeviceId device) {
  auto name = backend.device_name(device);
  return name ? "Ok(\"" + *name + "\")" : "Err(" + name.error() + ")";
}

// State of one stream's data callback: runs on the backend's I/O thread.
struct InputSink {
  Sender<Block> samples;
  StreamConfig config;
  std::vector<float> scratch;

  void operator()(const void* data, size_t count) {
    to_mono(config.format, data, count, config.channels, scratch);
    // The block is a copy because scratch is overwritten by the next callback.
    if (!samples.send(Block(scratch.begin(), scratch.end()))) QLOG_ERROR(kTarget, "Failed to send samples");
  }
};

// Setting the promise releases the waiting start_capture(). A promise can be set only once, so
// each caller returns right after this.
void fatal(std::promise<BackendResult<void>>& opened, std::string message) {
  QLOG_ERROR(kTarget, "{}", message);
  opened.set_value(quillon::unexpected(std::move(message)));
}

void run_capture(std::shared_ptr<CaptureBackend> backend, AudioDeviceId device,
                 std::shared_ptr<SharedDetector> detector, Receiver<CaptureCommand> commands,
                 std::promise<BackendResult<void>> opened) {
  auto config = choose_stream_config(*backend, device);
  if (!config) return fatal(opened, config.error());
  QLOG_INFO(kTarget, "Audio device: {}, rate: {}, channels: {}, format: {}", describe_name(*backend, device),
            config->rate, config->channels, sample_format_name(config->format));
  if (!capture_accepts(config->format)) return fatal(opened, "unsupported sample format");

  std::string error;
  auto resampler = resampler::AudioResampler::create(config->rate, &error);
  if (!resampler) return fatal(opened, error);

  auto [tx, rx] = make_channel<Block>();
  // Shared, so that copies of the callback use one scratch buffer and one sending end. Once the
  // last copy is gone the sample queue closes, which also ends the loop.
  auto sink = std::make_shared<InputSink>(InputSink{std::move(tx), *config, {}});
  auto stream = backend->build_input_stream(
      device, *config, [sink](const void* data, size_t count) { (*sink)(data, count); },
      [](const std::string& message) { QLOG_ERROR(kTarget, "Stream error: {}", message); });
  if (!stream) return fatal(opened, stream.error());
  sink.reset();  // the stream's callback now holds the only sending end
  if (auto started = (*stream)->start(); !started) return fatal(opened, "failed to start stream: " + started.error());
  opened.set_value({});

  CaptureLoop loop(std::move(resampler), std::move(detector));
  loop.run(rx, commands);
  stream->reset();  // closes the stream; no callback runs after this
}

}  // namespace

BackendResult<StreamConfig> choose_stream_config(CaptureBackend& backend, AudioDeviceId device) {
  auto ranges = backend.supported_input_configs(device);
  if (!ranges) return quillon::unexpected("failed to fetch preferred config: " + ranges.error());
  const ConfigRange* best = nullptr;
  for (const ConfigRange& r : *ranges) {
    if (r.min_rate > quillon::kSampleRate || r.max_rate < quillon::kSampleRate) continue;
    // The strict comparison keeps the first of equally ranked ranges. With I16 at 8000-48000
    // followed by F32 at 16000-16000, rank 4 beats 3 and F32 is taken; channel counts play no
    // part.
    if (best == nullptr || format_rank(r.format) > format_rank(best->format)) best = &r;
  }
  if (best) return StreamConfig{quillon::kSampleRate, best->channels, best->format};
  auto def = backend.default_input_config(device);
  if (!def) return quillon::unexpected("failed to fetch preferred config: " + def.error());
  return *def;
}

BackendResult<CaptureHandles> start_capture(std::shared_ptr<CaptureBackend> backend, AudioDeviceId device,
                                            std::shared_ptr<SharedDetector> detector) {
  auto [tx, rx] = make_channel<CaptureCommand>();
  std::promise<BackendResult<void>> opened;
  // The future must be taken before the promise is moved into the thread.
  auto opened_result = opened.get_future();
  CaptureHandles handles;
  handles.device = device;
  handles.thread.emplace(run_capture, std::move(backend), device, std::move(detector), std::move(rx),
                         std::move(opened));
  handles.commands = std::move(tx);
  if (auto result = opened_result.get(); !result) {
    // Joining is required even though the thread is already ending: destroying a joinable
    // std::thread terminates the program.
    join_capture_thread(handles);
    return quillon::unexpected(result.error());
  }
  return handles;
}

BackendResult<CapturedAudio> request_stop(Sender<CaptureCommand>& commands) {
  auto [tx, rx] = make_channel<CapturedAudio>();
  // The command takes the only sending end of the reply queue, so if the loop ends and drops it
  // unanswered, recv() below wakes with nullopt instead of waiting forever.
  if (!commands.send(CaptureCommand::stop(std::move(tx))))
    return quillon::unexpected(std::string("sending on a closed channel"));
  auto audio = rx.recv();
  if (!audio) return quillon::unexpected(std::string("receiving on a closed channel"));
  return std::move(*audio);
}

void join_capture_thread(CaptureHandles& handles) {
  // Shutdown must go out before the join, or the join could wait on a loop that is still running.
  // Commands queued earlier are handled first, so a pending Stop still gets its answer.
  if (handles.commands) {
    (void)handles.commands.send(CaptureCommand::shutdown());
    handles.commands.reset();
  }
  if (handles.thread) {
    if (handles.thread->joinable()) handles.thread->join();
    handles.thread.reset();
  }
  handles.device.reset();
}

}  // namespace parlet::audio::recorder
