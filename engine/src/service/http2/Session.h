#pragma once
// Server side of one HTTP/2 connection (cleartext, prior knowledge) over libnghttp2, with no I/O of its own: the
// owner feeds received bytes with feed() and takes bytes to send with take_output(). Request events go to a
// Listener; responses are built with submit_head / append_body / end_body / submit_trailers_only.
//
// Flow control is explicit: received DATA counts against the connection window only until it is delivered (the
// connection window is returned at once), but against its stream's window until the owner calls consume(). So an
// owner that stops consuming a stream holds back only that stream's sender.
//
// A response body is a queue of chunks; the session sends them as the peer's windows allow and reports each chunk
// that has left the queue through Listener::on_chunk_sent (the owner's back-pressure signal). end_body() queues the
// trailers, sent after the last chunk.
//
// Not thread-safe: use one Session from one thread (or strand) at a time. Listener callbacks run inside feed() and
// take_output(); they may call the submit/append functions.

#include <nghttp2/nghttp2.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace parlet::http2 {

using Headers = std::vector<std::pair<std::string, std::string>>;
using Bytes = std::vector<std::uint8_t>;

class Session {
 public:
  class Listener {
   public:
    virtual ~Listener() = default;
    // A complete request head (pseudo-headers included, e.g. ":path").
    virtual void on_request(std::int32_t stream_id, Headers headers) = 0;
    virtual void on_data(std::int32_t stream_id, std::span<const std::uint8_t> data) = 0;
    // The peer ended its side of the stream (after DATA or trailers).
    virtual void on_request_end(std::int32_t stream_id) = 0;
    // One chunk queued by append_body has been handed to the connection.
    virtual void on_chunk_sent(std::int32_t stream_id) = 0;
    // Our last frame of the stream (END_STREAM) has been handed to the connection.
    virtual void on_response_sent(std::int32_t stream_id) = 0;
    // The stream is gone: completed (error_code 0 after both sides ended), reset or refused.
    virtual void on_stream_close(std::int32_t stream_id, std::uint32_t error_code) = 0;
  };

  explicit Session(Listener& listener);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Processes received bytes. False on a connection-level protocol error (the session then only wants to send its
  // GOAWAY and close).
  bool feed(std::span<const std::uint8_t> bytes);

  // Appends bytes ready to send to `out`, at most about `limit` bytes.
  void take_output(Bytes& out, std::size_t limit);

  bool wants_read() const;
  bool wants_write() const;

  // Response building. Each returns false if the stream is gone.
  bool submit_trailers_only(std::int32_t stream_id, const Headers& headers);
  bool submit_head(std::int32_t stream_id, const Headers& headers);  // the body follows with append_body
  bool append_body(std::int32_t stream_id, Bytes chunk);
  bool end_body(std::int32_t stream_id, Headers trailers);
  void reset(std::int32_t stream_id, std::uint32_t error_code);

  // Returns `bytes` of the stream's received DATA to the peer's window.
  void consume(std::int32_t stream_id, std::size_t bytes);

  // Whether the peer has ended its side of the stream.
  bool remote_closed(std::int32_t stream_id) const;

 private:
  struct Outbound {
    std::deque<Bytes> chunks;
    std::size_t offset = 0;  // into chunks.front()
    bool ended = false;
    Headers trailers;
  };

  static int on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* self);
  static int on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                       const std::uint8_t* value, std::size_t valuelen, std::uint8_t flags, void* self);
  static int on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* self);
  static int on_data_chunk(nghttp2_session*, std::uint8_t flags, std::int32_t stream_id, const std::uint8_t* data,
                           std::size_t len, void* self);
  static int on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* self);
  static int on_stream_close_cb(nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code, void* self);
  static ssize_t read_body(nghttp2_session*, std::int32_t stream_id, std::uint8_t* buf, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source* source, void* self);

  Listener& listener_;
  nghttp2_session* session_ = nullptr;
  std::map<std::int32_t, Headers> incoming_;  // request heads being received
  std::map<std::int32_t, Outbound> outbound_;
};

}  // namespace parlet::http2
