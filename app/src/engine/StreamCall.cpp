#include "src/engine/StreamCall.h"
#include "platform/ThreadSignalStack.h"

#include "src/engine/EngineText.h"

#include <thread>

namespace sorvane::engine {

StreamOutcome runTranscribeStream(ParletClient& client, ChunkQueue& queue, uint32_t vadHangoverFrames,
                                  const platform::Logger& logger,
                                  const std::function<void(RecognitionResult)>& onResult) {
  auto context = client.newContext();
  auto call = client.stub().TranscribeStream(context.get());

  std::thread writer([&] {
    const platform::ThreadSignalStack signalStack;
    bool first = true;
    while (std::optional<AudioSamples> chunk = queue.take()) {
      stt::v1::StreamChunkRequest request;
      setAudioBytes(request.mutable_audio_pcm_f32le(), chunk->data(), chunk->size());
      if (first) {
        stt::v1::VadConfig* vad = request.mutable_vad_config();
        vad->set_threshold(0.4f);
        vad->set_onset_frames(2);
        vad->set_hangover_frames(vadHangoverFrames);
        logger.info("VAD config sent: threshold=0.4, onset=2, hangover=%u", {vadHangoverFrames});
      }
      if (!call->Write(request)) return;  // the call is over; the reader sees why
      first = false;
    }
    call->WritesDone();
  });

  stt::v1::StreamChunkResponse reply;
  while (call->Read(&reply)) {
    RecognitionResult result = localResult(QString::fromStdString(reply.text()), reply.processing_time_ms());
    if (result.text.isEmpty()) continue;
    logger.info("Stream segment: %{private}s (%ums)", {result.text, reply.processing_time_ms()});
    if (onResult) onResult(std::move(result));
  }

  StreamOutcome outcome;
  outcome.endedBeforeFinish = !queue.isFinished();
  // The call is over: a writer still waiting for audio stops, and later audio is dropped.
  queue.close();
  writer.join();
  outcome.status = ParletClient::statusOf(call->Finish());
  return outcome;
}

}  // namespace sorvane::engine
