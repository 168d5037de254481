#pragma once
// The audio side of one TranscribeStream call, without any I/O: chunks go in, and each step says what the call
// does next — read the next chunk, transcribe an utterance, or end the call.
//
//   StreamSession session(make_detector);
//   step = session.on_chunk(chunk);   // or on_end() at end of input
//   while step is a StreamUtterance: transcribe and deliver it, then step = session.resume();
//   StreamReadNext: read the next item; StreamFinish: end the call (no status: ended normally).
//
// Chunks without skip_vad are pushed through one voice-activity detector, created from the first such chunk's
// vad_config and kept for the whole call (later vad_config values are ignored). Samples short of a whole frame
// (480) wait for the next chunk; at end of input they are discarded. Speech the detector hands back grows the open
// utterance; the first no-speech result after speech cuts it. A chunk with skip_vad is transcribed on its own and
// touches neither the detector nor the open utterance. At end of input the open utterance is transcribed whatever
// the last chunk's skip_vad flag was, so dictated audio is never dropped.
//
// Not thread-safe: one caller at a time (it may hand the session between threads with proper synchronisation).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "service/rpc/Status.h"
#include "service/wire/Messages.h"
#include "vad/VadSettings.h"
#include "vad/VoiceActivityDetector.h"

namespace parlet::handlers {

struct StreamReadNext {};

struct StreamUtterance {
  enum class Kind {
    Segment,  // cut by the detector at the end of speech
    SkipVad,  // one chunk sent with skip_vad
    Final,    // what was left open at end of input
  };
  Kind kind = Kind::Segment;
  std::vector<float> samples;  // 16 kHz mono
  bool include_timestamps = false;
};

struct StreamFinish {
  std::optional<rpc::Status> status;  // none: the call ends normally
};

using StreamStep = std::variant<StreamReadNext, StreamUtterance, StreamFinish>;

class StreamSession {
 public:
  using DetectorFactory =
      std::function<vad::VadResult<std::unique_ptr<vad::VoiceActivityDetector>>(const vad::VadSettings&)>;

  explicit StreamSession(DetectorFactory make_detector);

  StreamStep on_chunk(wire::StreamChunkRequest chunk);
  // Continues after an utterance step was handled: the rest of the current chunk's frames, or the end.
  StreamStep resume();
  StreamStep on_end();

 private:
  StreamStep push_pending_frames();

  DetectorFactory make_detector_;
  std::unique_ptr<vad::VoiceActivityDetector> detector_;
  std::vector<float> pending_;
  std::size_t pending_start_ = 0;  // samples before this index were pushed already
  std::vector<float> utterance_;
  bool in_speech_ = false;
  bool include_timestamps_ = false;
  bool ended_ = false;
};

}  // namespace parlet::handlers
