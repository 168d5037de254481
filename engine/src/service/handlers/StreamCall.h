#pragma once
// Drives one TranscribeStream call: reads chunks from the call's ChunkStream, feeds them to a StreamSession, runs
// each utterance's transcription and sends the transcripts back in the order the utterances were cut.
//
// One step at a time: while a chunk is pushed through the detector, a transcription runs or a response waits for
// room in the call's queue of 16, no further chunk is read, so a fast client is held back by flow control. The
// detector work runs on the runtime's audio pool, the transcriptions on its blocking pool; the rest on the I/O
// context.
//
// The call ends with a status on: a bad chunk (INVALID_ARGUMENT "audio must be f32le"), a detector that cannot be
// created (INTERNAL "VAD init failed: {}"), a failed inbound stream (INTERNAL "Stream error: {}"), and a failed
// transcription (INTERNAL "Transcription failed: {}" / "Task failed: {}") so that a client never takes a call
// that lost audio for a complete one. Otherwise it ends normally after end of input ("TranscribeStream
// completed"). Transcripts with empty text are not sent.
//
// Lifetime: the call object keeps itself alive through the callbacks it has outstanding; nothing tracks it.

#include <memory>
#include <string>

#include "engine/TranscriptionEngine.h"
#include "service/handlers/StreamSession.h"
#include "service/rpc/ChunkStream.h"
#include "service/rpc/Runtime.h"
#include "vad/SileroModelPool.h"

namespace parlet::handlers {

class StreamCall : public std::enable_shared_from_this<StreamCall> {
 public:
  static void start(std::shared_ptr<rpc::ChunkStream> stream, std::shared_ptr<vad::SileroModelPool> vad_models,
                    TranscriptionEngine engine, rpc::Runtime& runtime);

  StreamCall(std::shared_ptr<rpc::ChunkStream> stream, std::shared_ptr<vad::SileroModelPool> vad_models,
             TranscriptionEngine engine, rpc::Runtime& runtime);

 private:
  void read_next();
  void on_item(rpc::StreamItem item);
  // Runs `step` on the session in the audio pool, then acts on what it returns.
  template <class Step>
  void advance(Step step);
  void act(StreamStep step);
  void transcribe(StreamUtterance utterance);
  void end(std::optional<rpc::Status> status);

  std::shared_ptr<rpc::ChunkStream> stream_;
  TranscriptionEngine engine_;
  rpc::Runtime& runtime_;
  StreamSession session_;
};

// "status: <code name>, message: \"...\", details: [], metadata: {...}" for an inbound failure.
std::string describe_stream_error(const rpc::Status& status);

}  // namespace parlet::handlers
