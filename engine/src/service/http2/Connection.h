#pragma once
// The socket loop of one accepted HTTP/2 connection: reads bytes into the Session, writes what the Session has to
// send, and closes when the session is done or the socket fails. The Session itself does no I/O.
//
// Back-pressure: at most one write is in flight, and the Session is asked for at most 64 KiB per write, so a peer
// that stops reading holds back output inside nghttp2's flow control rather than in our buffers.
//
// Thread-safety: everything runs on the connection's strand. session() and flush() may only be called on it
// (post to executor() first); close() may be called from any thread.

#include <asio/ip/tcp.hpp>
#include <asio/strand.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "service/http2/Session.h"
#include "service/http2/Transport.h"

namespace parlet::http2 {

class Connection final : public Transport, public std::enable_shared_from_this<Connection> {
 public:
  // `socket`'s executor must be a strand: it serialises everything of this connection.
  explicit Connection(asio::ip::tcp::socket socket);
  ~Connection() override;

  void start(std::shared_ptr<Handler> handler);

  asio::any_io_executor executor() override { return socket_.get_executor(); }
  Session& session() override { return *session_; }
  bool closed() const override { return closed_; }

  // Sends whatever the session has ready (strand only).
  void flush() override;
  void close();

 private:
  void read();
  void on_closed();

  asio::ip::tcp::socket socket_;
  std::shared_ptr<Handler> handler_;
  std::unique_ptr<Session> session_;
  std::array<std::uint8_t, 64 * 1024> read_buffer_{};
  Bytes write_buffer_;
  bool writing_ = false;
  bool closed_ = false;
};

}  // namespace parlet::http2
