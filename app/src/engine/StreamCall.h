#pragma once
// One TranscribeStream call, run to its end on the calling (worker) thread: a writer thread sends the queue's
// chunks in order (the voice-activity configuration in the first message only, an empty chunk included), the
// calling thread reads the replies and hands each trimmed, non-empty text to `onResult`.
//
// Idle limit: once the queue is finished, the engine must answer (a reply or the call's end) within `idleBase`
// plus twice the length of the audio it has not answered yet, counted from the finish or its last reply; otherwise
// the call is cancelled and the outcome says so. While audio still comes, the engine is never hurried.
//
// `replay` (chunks of an earlier call that broke) goes first, before the queue's chunks. The outcome keeps the
// chunks sent since the engine's last reply (taken from the queue even when their write failed): when the call
// breaks, that is the audio whose words have not come back. A broken call leaves the queue open, with the chunks
// not yet taken, for a next call; the caller closes it when none follows.

#include "src/engine/ChunkQueue.h"
#include "src/engine/ParletClient.h"

#include "platform/Logger.h"

#include <chrono>
#include <functional>
#include <vector>

namespace sorvane::engine {

struct StreamOutcome {
  RpcStatus status;               // the call's final status (code 0 when it ended normally)
  bool endedBeforeFinish = false;  // the call ended while the queue was still open: the stream broke
  bool timedOut = false;           // the engine missed the idle limit and the call was cancelled
  std::vector<AudioSamples> unanswered;  // the chunks sent since the last reply, in order
};

StreamOutcome runTranscribeStream(ParletClient& client, ChunkQueue& queue, uint32_t vadHangoverFrames,
                                  const platform::Logger& logger,
                                  const std::function<void(RecognitionResult)>& onResult,
                                  std::chrono::milliseconds idleBase, std::vector<AudioSamples> replay = {});

}  // namespace sorvane::engine
