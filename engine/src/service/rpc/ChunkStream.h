#pragma once
// One TranscribeStream call as its handler sees it: the lazily decoded request stream and the bounded response
// stream.
//
// Reading: read(on_item) asks for the next request item. The next message is taken from the HTTP/2 body and
// decoded only now; `on_item` runs exactly once with a StreamChunkRequest, a Status (framing or decoding failure,
// or a transport failure; nothing follows it) or StreamEnd (the client closed its side; a reset with CANCEL counts
// as this too). At most one read may be outstanding. Unread request data is not acknowledged to the peer, so a
// client that sends faster than the handler reads is held back by HTTP/2 flow control.
//
// Writing: write(response, on_queued) queues one response message. Up to 16 messages may wait unsent; while 16 do,
// `on_queued` is held back until one leaves, which is the handler's back-pressure. `on_queued(true)` means the
// message is queued; `on_queued(false)` means the client no longer receives (call reset, connection gone, or the
// stream already finished) and the message was dropped.
//
// finish(status) closes the response after everything queued: no status means "grpc-status: 0", a status goes
// into the trailers. Later finish() and write() calls are ignored (write reports false). Dropping the last
// reference to the stream without finish() finishes it with OK.
//
// Thread-safety: every member may be called from any thread. Callbacks run on the server's I/O executor, never
// inline inside read()/write(); do not block in them (post blocking work to Runtime::blocking()).

#include <functional>
#include <optional>
#include <variant>

#include "service/rpc/Status.h"
#include "service/wire/Messages.h"

namespace parlet::rpc {

struct StreamEnd {
  bool operator==(const StreamEnd&) const = default;
};

using StreamItem = std::variant<wire::StreamChunkRequest, Status, StreamEnd>;

class ChunkStream {
 public:
  virtual ~ChunkStream() = default;

  virtual void read(std::function<void(StreamItem)> on_item) = 0;
  virtual void write(wire::StreamChunkResponse response, std::function<void(bool queued)> on_queued) = 0;
  virtual void finish(std::optional<Status> status = std::nullopt) = 0;
};

inline constexpr std::size_t kStreamResponseQueue = 16;

}  // namespace parlet::rpc
