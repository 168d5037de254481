/*
 * Runs one streaming call with three threads that share a mutex-guarded record of unanswered
 * audio. The writer adds each chunk to the record before sending it, the reading loop empties the
 * record at each reply, and the watchdog derives its time limit from it. When reading ends, the
 * watchdog is stopped first, then the writer is released from the queue and joined, and only then
 * is the final status fetched.
 */
#include "src/engine/StreamCall.h"
#include "platform/ThreadSignalStack.h"

#include "src/engine/EngineText.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace sorvane::engine {

StreamOutcome runTranscribeStream(ParletClient& client, ChunkQueue& queue, uint32_t vadHangoverFrames,
                                  const platform::Logger& logger,
                                  const std::function<void(RecognitionResult)>& onResult,
                                  std::chrono::milliseconds idleBase, std::vector<AudioSamples> replay) {
  auto context = client.newContext();
  auto call = client.stub().TranscribeStream(context.get());

  // What the idle limit watches: the last reply and the audio sent since (16 kHz).
  using Clock = std::chrono::steady_clock;
  std::mutex mutex;
  std::condition_variable changed;
  Clock::time_point lastAnswer = Clock::now();
  size_t unanswered = 0;
  std::vector<AudioSamples> kept;  // the chunks behind `unanswered`
  bool over = false;
  bool timedOut = false;
  std::thread watchdog([&] {
    std::optional<Clock::time_point> finishedAt;
    std::unique_lock lock(mutex);
    while (!over) {
      // The queue's finish does not signal this condition variable, so the wait ends every 100 ms
      // to poll for it; the finish can therefore be noticed about that much late.
      changed.wait_for(lock, std::chrono::milliseconds(100));
      if (over) break;
      if (!finishedAt) {
        if (!queue.isFinished()) continue;
        finishedAt = Clock::now();
      }
      // 16 samples make one millisecond, so 32000 unanswered samples (2 s) add 4000 ms to
      // idleBase.
      const auto limit = idleBase + std::chrono::milliseconds(2 * static_cast<int64_t>(unanswered) / 16);
      // Taking the later of the two times means that a reply from before the finish cannot use up
      // the limit.
      if (Clock::now() - std::max(*finishedAt, lastAnswer) > limit) {
        timedOut = true;
        // Cancelling makes the blocked Read() below return false, which leads the calling thread
        // into the normal teardown.
        context->TryCancel();
        break;
      }
    }
  });

  std::thread writer([&] {
    const platform::ThreadSignalStack signalStack;
    bool first = true;
    size_t replayed = 0;
    auto next = [&]() -> std::optional<AudioSamples> {
      if (replayed < replay.size()) return std::move(replay[replayed++]);
      return queue.take();
    };
    while (std::optional<AudioSamples> chunk = next()) {
      {
        std::lock_guard lock(mutex);
        unanswered += chunk->size();
        kept.push_back(*chunk);  // kept before the write: a chunk whose write fails is unanswered too
      }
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
    {
      // This comes before the check for empty text: a reply without words still restarts the idle
      // clock and settles the audio sent so far.
      std::lock_guard lock(mutex);
      lastAnswer = Clock::now();
      unanswered = 0;
      kept.clear();
    }
    RecognitionResult result = localResult(QString::fromStdString(reply.text()), reply.processing_time_ms());
    if (result.text.isEmpty()) continue;
    logger.info("Stream segment: %{private}s (%ums)", {result.text, reply.processing_time_ms()});
    if (onResult) onResult(std::move(result));
  }

  {
    std::lock_guard lock(mutex);
    over = true;
  }
  changed.notify_all();
  watchdog.join();
  StreamOutcome outcome;
  outcome.timedOut = timedOut;
  outcome.endedBeforeFinish = !queue.isFinished();
  // The call is over: a writer still waiting for audio stops; the queue keeps what it holds for a next call.
  queue.interrupt();
  // The writer must have left take() before resume() lifts the interruption, or it could go on
  // waiting and take chunks meant for the next call.
  writer.join();
  queue.resume();
  outcome.status = ParletClient::statusOf(call->Finish());
  {
    std::lock_guard lock(mutex);
    outcome.unanswered = std::move(kept);
  }
  return outcome;
}

}  // namespace sorvane::engine
