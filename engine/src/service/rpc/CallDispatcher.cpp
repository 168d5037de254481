/*
 * Turns the events of HTTP/2 streams into gRPC calls and their answers. An accepted request gets a
 * CallState, which later data, end and close events look up by stream id. A unary call collects
 * its message, runs its invoker when the request ends and answers in one go; a streaming call gets
 * a StreamHandle at once, and its traffic then meets in pump_reads and pump_writes. Results from
 * handlers are dispatched back to the connection's strand, while stream callbacks are deferred to
 * the io_context. Work that starts from a handler or a timer must flush the transport itself.
 */
#include "service/rpc/CallDispatcher.h"

#include <asio/defer.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <fmt/format.h>

#include <deque>
#include <optional>
#include <string>

#include "log/Log.h"
#include "service/rpc/GrpcHeaders.h"
#include "service/rpc/MessageReader.h"
#include "service/rpc/MethodTable.h"
#include "service/wire/Decode.h"

namespace parlet::rpc {
namespace {

// NO_ERROR and CANCEL as HTTP/2 defines them for stream resets.
constexpr std::uint32_t kH2NoError = 0;
constexpr std::uint32_t kH2Cancel = 8;
constexpr std::uint32_t kConnectionLost = 0xFFFFFFFF;  // our marker: the connection closed under the stream

// An answer without a body: one header block holds both the response head and the final status.
// The HTTP status is 200 even for a failed call, because gRPC reports failure in grpc-status; the
// message is percent-encoded to fit in a header value.
http2::Headers trailers_only_headers(const Status& status) {
  http2::Headers headers = {{":status", "200"}, {"content-type", "application/grpc"}};
  for (const auto& field : status.metadata) headers.push_back(field);
  headers.emplace_back("grpc-status", std::to_string(static_cast<int>(status.code)));
  if (!status.message.empty()) headers.emplace_back("grpc-message", percent_encode_message(status.message));
  return headers;
}

// No status means success. There is no :status field here, since these trailers follow a head that
// has already been submitted.
http2::Headers closing_trailers(const std::optional<Status>& status) {
  if (!status) return {{"grpc-status", "0"}};
  http2::Headers headers = status->metadata;
  headers.emplace_back("grpc-status", std::to_string(static_cast<int>(status->code)));
  if (!status->message.empty()) headers.emplace_back("grpc-message", percent_encode_message(status->message));
  return headers;
}

const http2::Headers kResponseHead = {{":status", "200"}, {"content-type", "application/grpc"}};

// The first match wins. The view points into the given headers and must not outlive them. Names
// are compared exactly, which suits HTTP/2, where field names are lower case.
std::optional<std::string_view> header(const http2::Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (key == name) return std::string_view(value);
  return std::nullopt;
}

// What a reader is told when the stream ended early: a lost connection is Unavailable, while a
// reset by the peer is Internal and quotes the peer's code.
Status reset_status(std::uint32_t error_code) {
  if (error_code == kConnectionLost) return make_status(StatusCode::Unavailable, "connection closed");
  return make_status(StatusCode::Internal,
                     fmt::format("h2 protocol error: stream reset by the peer with error code {}", error_code));
}

// Handler code runs inside our executors; an exception escaping it must not end an I/O thread (and the process).
template <class F>
std::optional<std::string> run_guarded(F&& f) noexcept {
  try {
    f();
    return std::nullopt;
  } catch (const std::exception& e) {
    return std::string(e.what());
  } catch (...) {
    return std::string("unknown exception");
  }
}

template <class F>
void run_callback(F&& f) noexcept {
  if (auto failure = run_guarded(std::forward<F>(f)))
    QLOG_ERROR("parlet::service", "A stream callback failed: {}", *failure);
}

}  // namespace

// One call's state. Touched only on the connection's strand.
struct CallState {
  std::int32_t id = 0;
  const MethodEntry* method = nullptr;
  // Weak, because a handler can hold the call longer than the connection lives; session() then
  // gives null and flush() does nothing.
  std::weak_ptr<http2::Transport> connection;
  asio::io_context* io = nullptr;

  MessageReader reader;
  bool request_ended = false;
  bool responded = false;  // response head or trailers-only submitted
  bool closed = false;     // the HTTP/2 stream is gone
  std::uint32_t close_code = kH2NoError;
  std::optional<asio::steady_timer> deadline;

  // Unary.
  std::optional<UnaryInvoker> invoker;

  // TranscribeStream.
  bool head_sent = false;
  bool output_closed = false;  // no further response message will be sent
  // Doubles as the flag for an outstanding read, of which there is at most one: read() sets it and
  // deliver() clears it.
  std::function<void(StreamItem)> pending_read;
  std::optional<StreamItem> terminal;  // the last item, repeated to any later read
  std::size_t unconsumed = 0;          // received bytes not yet returned to the peer's window
  std::deque<std::pair<wire::Bytes, std::function<void(bool)>>> waiting;
  std::size_t queued = 0;  // messages handed to the session and not yet sent
  // The outer optional says whether the handler has finished, the inner one with which status.
  // finish(nullopt) therefore stores a filled outer holding an empty inner, which closing_trailers
  // turns into grpc-status 0.
  std::optional<std::optional<Status>> finish_with;
  bool trailers_sent = false;

  // Null once the connection is gone or closed. Callers still update their own state then and
  // merely skip the submission. Use the pointer only within the current step on the strand.
  http2::Session* session() {
    auto conn = connection.lock();
    return conn && !conn->closed() ? &conn->session() : nullptr;
  }

  void flush() {
    if (auto conn = connection.lock()) conn->flush();
  }

  // Ends the call with a trailers-only answer, unless an answer has started already.
  void fail(const Status& status) {
    if (responded) return;
    responded = true;
    output_closed = true;
    if (deadline) deadline->cancel();
    if (auto* s = session()) s->submit_trailers_only(id, trailers_only_headers(status));
    drop_waiting();
  }

  void drop_waiting() {
    while (!waiting.empty()) {
      // Deferred, not called in place, so that a handler which writes again from its callback does
      // not re-enter this loop.
      asio::defer(*io, [done = std::move(waiting.front().second)] { run_callback([&] { done(false); }); });
      waiting.pop_front();
    }
  }

  // Unary: take every complete message; the first becomes the request, the others are checked and dropped.
  void pump_unary() {
    while (!responded) {
      auto next = reader.next();
      if (std::holds_alternative<MessageReader::NeedMore>(next)) return;
      if (auto* status = std::get_if<Status>(&next)) {
        fail(*status);
        return;
      }
      auto prepared = method->prepare(std::get<wire::Bytes>(next));
      if (!prepared) {
        reader.fail();
        fail(prepared.error());
        return;
      }
      // Later messages have been through prepare() by now as well, so a bad second message fails
      // the call even though the first one was good.
      if (!invoker) invoker = std::move(*prepared);
    }
  }

  void complete_unary(Expected<wire::Bytes, Status> result) {
    // The deadline, a close or an earlier reply may have ended the call while the handler worked;
    // the late result is then dropped.
    if (responded || closed) return;
    if (!result) {
      fail(result.error());
      return;
    }
    responded = true;
    if (deadline) deadline->cancel();
    if (auto* s = session()) {
      s->submit_head(id, kResponseHead);
      s->append_body(id, std::move(*result));
      s->end_body(id, closing_trailers(std::nullopt));
    }
  }

  void deliver(StreamItem item) {
    if (!pending_read) return;
    asio::defer(*io, [done = std::move(pending_read), item = std::move(item)]() mutable {
      run_callback([&] { done(std::move(item)); });
    });
    // A moved-from std::function is in an unspecified state, so the flag has to be cleared
    // explicitly.
    pending_read = nullptr;
  }

  // Answers at most one read per call. Buffered messages come first, then a reader error, the
  // request's end and finally a closed stream, so messages that arrived before a reset are still
  // delivered. If two messages arrive together, the second stays in the reader until the next
  // read.
  void pump_reads() {
    if (!pending_read) return;
    if (terminal) {
      deliver(*terminal);
      return;
    }
    auto next = reader.next();
    if (auto* bytes = std::get_if<wire::Bytes>(&next)) {
      auto chunk = wire::decode<wire::StreamChunkRequest>(*bytes);
      if (chunk) {
        deliver(std::move(*chunk));
        return;
      }
      reader.fail();
      terminal = make_status(StatusCode::Internal, chunk.error().message());
    } else if (auto* status = std::get_if<Status>(&next)) {
      terminal = *status;
    } else if (request_ended) {
      auto end = reader.finish();
      if (auto* status = std::get_if<Status>(&end))
        terminal = *status;
      else
        terminal = StreamEnd{};
    } else if (closed) {
      // A reset with CANCEL is how a client says it is done; it ends the request stream like a clean end.
      if (close_code == kH2Cancel)
        terminal = StreamEnd{};
      else
        terminal = reset_status(close_code);
    } else {
      return;
    }
    deliver(*terminal);
  }

  void pump_writes() {
    // A handler may write before TranscribeStream has returned. Its messages wait here, because a
    // refusal must still be able to go out as trailers-only.
    if (!head_sent) return;
    if (output_closed) {
      drop_waiting();
      return;
    }
    auto* s = session();
    // Back-pressure: a writer hears true only when its message passes to the session, so a handler
    // that waits for this keeps to the peer's pace. Were the limit 2, a third message would wait
    // until on_chunk_sent lowers the count to 1.
    while (s && !waiting.empty() && queued < kStreamResponseQueue) {
      auto [bytes, done] = std::move(waiting.front());
      waiting.pop_front();
      if (!s->append_body(id, std::move(bytes))) {
        // The stream cannot take the message: its writer hears so instead of waiting for ever.
        asio::defer(*io, [done = std::move(done)] { run_callback([&] { done(false); }); });
        break;
      }
      ++queued;
      asio::defer(*io, [done = std::move(done)] { run_callback([&] { done(true); }); });
    }
    // Trailers wait for the queue to drain, so a finish() right after several writes does not cut
    // them off.
    if (finish_with && waiting.empty() && !trailers_sent) {
      trailers_sent = true;
      output_closed = true;
      if (s) s->end_body(id, closing_trailers(*finish_with));
    }
  }

  // The flags and the code must be set before pump_reads, which derives the final item from them.
  // A second close changes nothing.
  void on_closed(std::uint32_t code) {
    if (closed) return;
    closed = true;
    close_code = code;
    output_closed = true;
    responded = true;  // nothing more can be answered
    if (deadline) deadline->cancel();
    drop_waiting();
    pump_reads();
  }
};

namespace {

// The handler's side of a TranscribeStream call. Every operation hops onto the connection's strand.
class StreamHandle : public ChunkStream {
 public:
  StreamHandle(std::shared_ptr<CallState> call, asio::any_io_executor strand)
      : call_(std::move(call)), strand_(std::move(strand)) {}

  // Dropping the last reference ends the response with success, unless finish() already gave a
  // status, since the first one stands. The dispatched step holds the call itself and does not
  // need the handle.
  ~StreamHandle() override { finish(std::nullopt); }

  void read(std::function<void(StreamItem)> on_item) override {
    asio::dispatch(strand_, [call = call_, on_item = std::move(on_item)]() mutable {
      if (call->pending_read) {
        asio::defer(*call->io, [on_item = std::move(on_item)] {
          run_callback([&] { on_item(make_status(StatusCode::Internal, "a read is already outstanding")); });
        });
        return;
      }
      call->pending_read = std::move(on_item);
      // Bytes that arrived between reads are credited to the peer now, in one step: frames of 1000
      // and 500 bytes give one consume of 1500. A handler that stops reading thus makes the peer
      // stop sending once its window is used up.
      if (call->unconsumed > 0) {
        if (auto* s = call->session()) s->consume(call->id, call->unconsumed);
        call->unconsumed = 0;
      }
      call->pump_reads();
      // A read may come while the connection is idle, so the window credit has to be sent from
      // here.
      call->flush();
    });
  }

  void write(wire::StreamChunkResponse response, std::function<void(bool)> on_queued) override {
    // Encoded on the caller's thread, which keeps that work off the strand.
    auto framed = frame_message(response);
    asio::dispatch(strand_, [call = call_, framed = std::move(framed), on_queued = std::move(on_queued)]() mutable {
      if (!framed) {
        // A response that cannot be framed ends the whole stream with that error, after the
        // messages queued before it; a status given earlier is kept.
        if (!call->finish_with) call->finish_with = std::optional<Status>(framed.error());
        call->pump_writes();
        call->flush();
        asio::defer(*call->io, [on_queued = std::move(on_queued)] { run_callback([&] { on_queued(false); }); });
        return;
      }
      if (call->output_closed || call->finish_with) {
        asio::defer(*call->io, [on_queued = std::move(on_queued)] { run_callback([&] { on_queued(false); }); });
        return;
      }
      call->waiting.emplace_back(std::move(*framed), std::move(on_queued));
      call->pump_writes();
      call->flush();
    });
  }

  void finish(std::optional<Status> status) override {
    asio::dispatch(strand_, [call = call_, status = std::move(status)]() mutable {
      if (call->finish_with) return;
      call->finish_with = std::move(status);
      call->pump_writes();
      call->flush();
    });
  }

 private:
  std::shared_ptr<CallState> call_;
  asio::any_io_executor strand_;
};

}  // namespace

// The io_context is held by reference and calls store its address, so it must outlive them all.
// The connection is held weakly and is not kept alive from here.
CallDispatcher::CallDispatcher(std::shared_ptr<SttEngine> service, asio::io_context& io,
                               std::optional<std::string> auth_token, std::weak_ptr<http2::Transport> connection)
    : service_(std::move(service)),
      io_(io),
      auth_token_(std::move(auth_token)),
      connection_(std::move(connection)) {}

CallDispatcher::~CallDispatcher() = default;

// Null for a stream that was refused in on_request or has closed, so event methods must expect it.
std::shared_ptr<CallState> CallDispatcher::find(std::int32_t stream_id) {
  auto it = calls_.find(stream_id);
  return it == calls_.end() ? nullptr : it->second;
}

void CallDispatcher::on_request(std::int32_t stream_id, http2::Headers headers) {
  auto conn = connection_.lock();
  if (!conn) return;
  http2::Session& session = conn->session();

  // Checked before the path, so a caller without the token gets the same answer whatever method it
  // names. Refusals return before a CallState exists and never enter calls_.
  if (auth_token_ && !bearer_token_matches(header(headers, "authorization"), *auth_token_)) {
    QLOG_WARN("parlet::service", "Refused a call without a valid authorization token");
    session.submit_trailers_only(
        stream_id, trailers_only_headers(make_status(StatusCode::Unauthenticated, "missing or invalid token")));
    return;
  }

  const MethodEntry* method = find_method(header(headers, ":path").value_or("/"));
  if (!method) {
    // 12 is gRPC's UNIMPLEMENTED.
    session.submit_trailers_only(stream_id,
                                 {{":status", "200"}, {"grpc-status", "12"}, {"content-type", "application/grpc"}});
    return;
  }
  if (auto refusal = check_request_encoding(header(headers, "grpc-encoding"))) {
    session.submit_trailers_only(stream_id, trailers_only_headers(*refusal));
    return;
  }

  auto call = std::make_shared<CallState>();
  call->id = stream_id;
  call->method = method;
  call->connection = connection_;
  call->io = &io_;
  calls_[stream_id] = call;

  if (auto timeout = parse_grpc_timeout(header(headers, "grpc-timeout").value_or(""))) {
    call->deadline.emplace(conn->executor());
    call->deadline->expires_after(*timeout);
    // The call owns the timer, so a strong pointer here would keep the call alive until the timer
    // fires. Cancelling sets the error; an expiry already on its way when the answer went out is
    // caught by responded.
    call->deadline->async_wait([weak = std::weak_ptr<CallState>(call)](const std::error_code& error) {
      auto call = weak.lock();
      if (error || !call || call->responded) return;
      call->fail(make_status(StatusCode::Cancelled, "Timeout expired"));
      call->flush();
    });
  }

  // A unary call starts its handler only in on_request_end.
  if (!method->streaming) return;

  auto handle = std::make_shared<StreamHandle>(call, conn->executor());
  asio::post(io_, [service = service_, handle = std::move(handle), call, strand = conn->executor()]() mutable {
    std::optional<Status> refusal;
    if (auto failure = run_guarded([&] { refusal = service->TranscribeStream(handle); }))
      refusal = make_status(StatusCode::Internal, *failure);
    handle.reset();  // from here on the handler's references alone keep the response stream open
    asio::dispatch(strand, [call, refusal = std::move(refusal)] {
      // The deadline or a close may have ended the call while the handler was starting.
      if (call->responded) return;
      if (refusal) {
        call->fail(*refusal);
      } else {
        call->responded = true;
        call->head_sent = true;
        if (call->deadline) call->deadline->cancel();
        if (auto* s = call->session()) s->submit_head(call->id, kResponseHead);
        // Releases what the handler wrote before the head went out.
        call->pump_writes();
      }
      call->flush();
    });
  });
}

void CallDispatcher::on_data(std::int32_t stream_id, std::span<const std::uint8_t> data) {
  auto call = find(stream_id);
  auto conn = connection_.lock();
  if (!conn) return;
  // Bytes nobody will read are credited all the same: the connection's window is shared by its
  // streams, and withheld credit would in time stall the others.
  if (!call || (!call->method->streaming && call->responded)) {
    conn->session().consume(stream_id, data.size());
    return;
  }
  call->reader.feed(data);
  if (!call->method->streaming) {
    conn->session().consume(stream_id, data.size());
    call->pump_unary();
    return;
  }
  // Request data of a stream is returned to the peer's window only while the handler is reading.
  if (call->pending_read)
    conn->session().consume(stream_id, data.size());
  else
    call->unconsumed += data.size();
  call->pump_reads();
}

void CallDispatcher::on_request_end(std::int32_t stream_id) {
  auto call = find(stream_id);
  if (!call) return;
  // Set before pumping, because pump_reads takes it as leave to end the request stream once the
  // buffered messages are used up.
  call->request_ended = true;
  if (call->method->streaming) {
    call->pump_reads();
    return;
  }
  if (call->responded) return;
  // The handler has not started yet, so a broken message at the end of the request still fails the
  // call before any work is done.
  call->pump_unary();
  if (call->responded) return;
  auto end = call->reader.finish();
  if (auto* status = std::get_if<Status>(&end)) {
    call->fail(*status);
    return;
  }
  if (!call->invoker) {
    call->fail(make_status(StatusCode::Internal, "Missing request message."));
    return;
  }
  auto conn = connection_.lock();
  if (!conn) return;
  // The job holds the service but only a weak reference to the call: if the stream closes
  // meanwhile, the state can go and the result is dropped.
  auto run = [service = service_, invoker = std::move(*call->invoker), weak = std::weak_ptr<CallState>(call),
              strand = conn->executor()]() {
    auto complete = [weak, strand](Expected<wire::Bytes, Status> result) {
      asio::dispatch(strand, [weak, result = std::move(result)]() mutable {
        auto call = weak.lock();
        if (!call) return;
        call->complete_unary(std::move(result));
        call->flush();
      });
    };
    // A handler that throws before replying fails its call; a reply it gave first stands.
    if (auto failure = run_guarded([&] { invoker(*service, complete); }))
      complete(Unexpected{make_status(StatusCode::Internal, *failure)});
  };
  // Cheap methods answer from the connection's thread, right after the bytes that completed the request; the
  // others go to the runtime's I/O threads so that a slow handler never holds up the connection.
  if (call->method->cheap)
    asio::defer(conn->executor(), std::move(run));
  else
    asio::post(io_, std::move(run));
  // Moving the invoker out left the optional engaged, so it is emptied here.
  call->invoker.reset();
}

void CallDispatcher::on_chunk_sent(std::int32_t stream_id) {
  auto call = find(stream_id);
  // Unary answers bypass this counter; the zero check keeps the unsigned value from wrapping.
  if (!call || call->queued == 0) return;
  --call->queued;
  call->pump_writes();
}

void CallDispatcher::on_response_sent(std::int32_t stream_id) {
  // Our answer is complete; a peer still sending gets told to stop (the body will not be read).
  auto conn = connection_.lock();
  if (conn && !conn->session().remote_closed(stream_id)) conn->session().reset(stream_id, kH2NoError);
}

void CallDispatcher::on_stream_close(std::int32_t stream_id, std::uint32_t error_code) {
  auto it = calls_.find(stream_id);
  if (it == calls_.end()) return;
  // The entry leaves the map before on_closed runs, and the local pointer keeps the call alive
  // until it returns.
  auto call = std::move(it->second);
  calls_.erase(it);
  call->on_closed(error_code);
}

void CallDispatcher::on_connection_closed() {
  // The map is emptied first, so the closing calls are no longer found by stream id. An
  // outstanding read ends with Unavailable, and waiting writers hear false.
  auto calls = std::move(calls_);
  calls_.clear();
  for (auto& [id, call] : calls) call->on_closed(kConnectionLost);
}

}  // namespace parlet::rpc
