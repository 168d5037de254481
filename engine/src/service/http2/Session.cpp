/*
 * Turns nghttp2's callbacks into listener events and feeds it response bodies from per-stream
 * queues. During feed(), header fields gather in incoming_ until the head is complete and is
 * handed on. submit_head() opens an entry in outbound_, which append_body() and end_body() fill
 * and read_body() drains while take_output() runs. A stream whose queue runs dry is deferred until
 * one of those two resumes it. Closing a stream drops its entries in both maps.
 */
#include "service/http2/Session.h"

#include <algorithm>
#include <cstring>

namespace parlet::http2 {
namespace {

constexpr std::uint32_t kMaxConcurrentStreams = 1000;
constexpr std::uint32_t kStreamWindow = 1u << 20;      // per-stream receive window
// 16 MiB, room for sixteen streams that each fill their 1 MiB window.
constexpr std::int32_t kConnectionWindow = 16 << 20;  // connection receive window

// The entries point into the strings of `headers`, which must outlive them. With no copy flags
// set, nghttp2 copies names and values on submit, so callers may drop both afterwards.
std::vector<nghttp2_nv> to_nv(const Headers& headers) {
  std::vector<nghttp2_nv> nva;
  nva.reserve(headers.size());
  for (const auto& [name, value] : headers) {
    nva.push_back(nghttp2_nv{reinterpret_cast<std::uint8_t*>(const_cast<char*>(name.data())),
                             reinterpret_cast<std::uint8_t*>(const_cast<char*>(value.data())), name.size(),
                             value.size(), NGHTTP2_NV_FLAG_NONE});
  }
  return nva;
}

Session& self_of(void* user_data) { return *static_cast<Session*>(user_data); }

}  // namespace

Session::Session(Listener& listener) : listener_(listener) {
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, &Session::on_begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, &Session::on_header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, &Session::on_frame_recv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(callbacks, &Session::on_data_chunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, &Session::on_stream_close_cb);
  nghttp2_session_callbacks_set_on_frame_send_callback(callbacks, &Session::on_frame_send);

  nghttp2_option* option = nullptr;
  nghttp2_option_new(&option);
  // Without this option nghttp2 would reopen windows by itself, and a slow consumer could no
  // longer hold back its sender.
  nghttp2_option_set_no_auto_window_update(option, 1);

  nghttp2_session_server_new2(&session_, callbacks, this, option);
  nghttp2_option_del(option);
  nghttp2_session_callbacks_del(callbacks);

  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, kStreamWindow},
  };
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
  // Stream 0 means the connection. The initial window in SETTINGS covers streams only, so the
  // connection's window is raised separately from the protocol's 65,535 bytes.
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnectionWindow);
}

Session::~Session() { nghttp2_session_del(session_); }

bool Session::feed(std::span<const std::uint8_t> bytes) {
  const ssize_t used = nghttp2_session_mem_recv(session_, bytes.data(), bytes.size());
  return used >= 0;
}

void Session::take_output(Bytes& out, std::size_t limit) {
  // The limit is tested before each piece, and a piece is appended whole, so the output can pass
  // the limit by part of one piece.
  while (out.size() < limit) {
    const std::uint8_t* data = nullptr;
    const ssize_t n = nghttp2_session_mem_send(session_, &data);
    if (n <= 0) break;
    // Copied at once because nghttp2's pointer is valid only until the next send call.
    out.insert(out.end(), data, data + n);
  }
}

bool Session::wants_read() const { return nghttp2_session_want_read(session_) != 0; }
bool Session::wants_write() const { return nghttp2_session_want_write(session_) != 0; }

bool Session::submit_trailers_only(std::int32_t stream_id, const Headers& headers) {
  const auto nva = to_nv(headers);
  // With no data provider the HEADERS frame itself ends the stream. No outbound_ entry is made
  // here, so this call does not open a body for append_body().
  return nghttp2_submit_response(session_, stream_id, nva.data(), nva.size(), nullptr) == 0;
}

bool Session::submit_head(std::int32_t stream_id, const Headers& headers) {
  outbound_[stream_id] = Outbound{};
  nghttp2_data_provider provider{};
  provider.source.ptr = nullptr;
  provider.read_callback = &Session::read_body;
  const auto nva = to_nv(headers);
  if (nghttp2_submit_response(session_, stream_id, nva.data(), nva.size(), &provider) != 0) {
    // A refused response must leave no entry, or append_body() would go on accepting chunks that
    // nothing sends.
    outbound_.erase(stream_id);
    return false;
  }
  return true;
}

bool Session::append_body(std::int32_t stream_id, Bytes chunk) {
  auto it = outbound_.find(stream_id);
  if (it == outbound_.end() || it->second.ended) return false;
  it->second.chunks.push_back(std::move(chunk));
  // After read_body() has deferred, nghttp2 does not ask for this stream's data again until it is
  // resumed.
  nghttp2_session_resume_data(session_, stream_id);
  return true;
}

bool Session::end_body(std::int32_t stream_id, Headers trailers) {
  auto it = outbound_.find(stream_id);
  if (it == outbound_.end() || it->second.ended) return false;
  it->second.ended = true;
  it->second.trailers = std::move(trailers);
  // Needed even with an empty queue: a deferred stream has to be read once more to send its end.
  nghttp2_session_resume_data(session_, stream_id);
  return true;
}

void Session::reset(std::int32_t stream_id, std::uint32_t error_code) {
  nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, stream_id, error_code);
}

void Session::consume(std::int32_t stream_id, std::size_t bytes) {
  // Returns stream window only; on_data_chunk() has already returned the connection's share of
  // these bytes.
  if (bytes > 0) nghttp2_session_consume_stream(session_, stream_id, bytes);
}

bool Session::remote_closed(std::int32_t stream_id) const {
  return nghttp2_session_get_stream_remote_close(session_, stream_id) != 0;
}

int Session::on_begin_headers(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
    self_of(user_data).incoming_[frame->hd.stream_id] = Headers{};
  return 0;
}

int Session::on_header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name, std::size_t namelen,
                       const std::uint8_t* value, std::size_t valuelen, std::uint8_t, void* user_data) {
  // Request trailers are accepted and not kept: no method reads request metadata.
  if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
  auto& self = self_of(user_data);
  auto it = self.incoming_.find(frame->hd.stream_id);
  if (it != self.incoming_.end())
    it->second.emplace_back(std::string(reinterpret_cast<const char*>(name), namelen),
                            std::string(reinterpret_cast<const char*>(value), valuelen));
  return 0;
}

int Session::on_frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  auto& self = self_of(user_data);
  const std::int32_t id = frame->hd.stream_id;
  switch (frame->hd.type) {
    case NGHTTP2_HEADERS:
      if (frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
        auto it = self.incoming_.find(id);
        if (it == self.incoming_.end()) break;
        Headers headers = std::move(it->second);
        // The entry is removed before the listener runs, so the listener owns the head and may
        // call back into the session.
        self.incoming_.erase(it);
        self.listener_.on_request(id, std::move(headers));
      }
      // Covers requests without a body as well as trailers. For a request head, on_request() comes
      // first, so the listener knows the stream before its end is reported.
      if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) self.listener_.on_request_end(id);
      break;
    case NGHTTP2_DATA:
      if (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) self.listener_.on_request_end(id);
      break;
    default:
      break;
  }
  return 0;
}

int Session::on_data_chunk(nghttp2_session* session, std::uint8_t, std::int32_t stream_id, const std::uint8_t* data,
                           std::size_t len, void* user_data) {
  nghttp2_session_consume_connection(session, len);
  self_of(user_data).listener_.on_data(stream_id, std::span<const std::uint8_t>(data, len));
  return 0;
}

int Session::on_frame_send(nghttp2_session*, const nghttp2_frame* frame, void* user_data) {
  // The flag sits on HEADERS for trailers or a response without a body, and on DATA for a body
  // without trailers.
  if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
      (frame->hd.flags & NGHTTP2_FLAG_END_STREAM))
    self_of(user_data).listener_.on_response_sent(frame->hd.stream_id);
  return 0;
}

int Session::on_stream_close_cb(nghttp2_session*, std::int32_t stream_id, std::uint32_t error_code,
                                void* user_data) {
  auto& self = self_of(user_data);
  // Both entries go before the listener is told, so append_body() or end_body() called from
  // on_stream_close() returns false.
  self.incoming_.erase(stream_id);
  self.outbound_.erase(stream_id);
  self.listener_.on_stream_close(stream_id, error_code);
  return 0;
}

ssize_t Session::read_body(nghttp2_session* session, std::int32_t stream_id, std::uint8_t* buf, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source*, void* user_data) {
  auto& self = self_of(user_data);
  auto it = self.outbound_.find(stream_id);
  // This error code makes nghttp2 reset the one stream; the connection carries on.
  if (it == self.outbound_.end()) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
  Outbound& out = it->second;
  std::size_t copied = 0;
  std::size_t chunks_sent = 0;
  // Fills the buffer across chunk borders. With chunks of 10 and 20 bytes and length 16, it copies
  // 10, pops the first, copies 6 and leaves offset at 6; one chunk is reported sent. The next call
  // starts at byte 6 of the second.
  while (copied < length && !out.chunks.empty()) {
    const Bytes& front = out.chunks.front();
    const std::size_t n = std::min(length - copied, front.size() - out.offset);
    std::memcpy(buf + copied, front.data() + out.offset, n);
    copied += n;
    out.offset += n;
    if (out.offset == front.size()) {
      out.chunks.pop_front();
      out.offset = 0;
      ++chunks_sent;
    }
  }
  // An empty queue alone is not the end, since more chunks may follow until end_body() is called.
  const bool finished = out.chunks.empty() && out.ended;
  if (finished) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    // EOF alone would put END_STREAM on this DATA frame. Trailers must still follow, so the flag
    // is held back and their HEADERS frame ends the stream.
    if (!out.trailers.empty()) {
      *flags |= NGHTTP2_DATA_FLAG_NO_END_STREAM;
      const auto nva = to_nv(out.trailers);
      nghttp2_submit_trailer(session, stream_id, nva.data(), nva.size());
    }
  }
  // Reported after the copy loop, so a listener that appends chunks in response does not change
  // the queue while it is being walked.
  for (std::size_t i = 0; i < chunks_sent; ++i) self.listener_.on_chunk_sent(stream_id);
  // Zero bytes is a valid result only together with EOF; otherwise the stream is parked until it
  // is resumed.
  if (copied == 0 && !finished) return NGHTTP2_ERR_DEFERRED;
  return static_cast<ssize_t>(copied);
}

}  // namespace parlet::http2
