#pragma once
// The rules a speech session applies to its connection: what the end of a connection means for the session
// (closeDisposition) and which event a relay frame becomes for the session's handler (streamEvent).
//
// Thread-safety: free functions over values; any thread.

#include "src/core/Types.h"
#include "src/online/SttStreamWire.h"

#include <optional>

namespace sorvane::online {

// Reconnects allowed without an open in between.
inline constexpr int kSttMaxReconnectAttempts = 5;

struct SttCloseDisposition {
  // end: the session ends with `ended` (isUserFacingError); reconnect: a new connection at once; ignore: nothing;
  // complete: the session ends without a notice; fallBack: `unavailable`, then `ended` (false).
  enum class Kind { end, reconnect, ignore, complete, fallBack };
  Kind kind = Kind::ignore;
  bool isUserFacingError = false;  // end only
  bool gaveUp = false;             // end because the reconnects ran out
  bool operator==(const SttCloseDisposition&) const = default;
};

// The first rule that applies: a stopped session ignores the end; a finishing one completes; maxDuration and
// serverShutdown reconnect, upstreamQuota and abnormal fall back, each of these four ending user-facing once
// `reconnectAttempt` (reconnects since the last open) has reached five; authRejected, frameTooLarge and
// upstreamFailure end user-facing; normal and silenceTimeout end quietly.
SttCloseDisposition closeDisposition(SttCloseReason reason, bool isStopped, bool isFinishing, int reconnectAttempt);

// A result frame that is not final becomes `partial` (whatever its text); a final one with text becomes `final`
// (processing time = the latency when present and not negative, else 0; the latency as received); an end of
// utterance becomes that notice. Anything else (a final without text, completion markers, errors) gives none.
std::optional<EngineStreamEvent> streamEvent(const SttInboundFrame& frame);

}  // namespace sorvane::online
