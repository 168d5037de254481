/*
 * Runs a read chain and a write chain over one socket, each completion starting the next step.
 * Received bytes go through the session, whose output is flushed right after. Pending operations
 * hold a shared reference, so the connection outlives them, and both chains end in on_closed().
 */
#include "service/http2/Connection.h"

#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/write.hpp>

namespace parlet::http2 {
namespace {
constexpr std::size_t kWriteChunk = 64 * 1024;
}

Connection::Connection(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

// The last reference goes when no read or write is pending; calls still open learn that the connection is gone.
Connection::~Connection() { on_closed(); }

void Connection::start(std::shared_ptr<Handler> handler) {
  handler_ = std::move(handler);
  // The session keeps a plain reference to the handler, so handler_ is set first and has to stay
  // set while the session exists.
  session_ = std::make_unique<Session>(*handler_);
  asio::dispatch(socket_.get_executor(), [self = shared_from_this()] {
    self->flush();  // our SETTINGS
    self->read();
  });
}

void Connection::read() {
  socket_.async_read_some(asio::buffer(read_buffer_),
                          [self = shared_from_this()](const std::error_code& error, std::size_t n) {
                            if (self->closed_) return;
                            if (error) {
                              self->on_closed();
                              return;
                            }
                            const bool ok = self->session_->feed(std::span(self->read_buffer_.data(), n));
                            // Flushed even when feed() failed, so that what the session still has
                            // to say goes out before reading stops.
                            self->flush();
                            if (ok && self->session_->wants_read()) self->read();
                          });
}

void Connection::flush() {
  if (closed_ || writing_) return;
  write_buffer_.clear();
  session_->take_output(write_buffer_, kWriteChunk);
  if (write_buffer_.empty()) {
    if (!session_->wants_read() && !session_->wants_write()) on_closed();
    return;
  }
  // async_write refers to write_buffer_ until it completes; this flag makes flush() return early
  // meanwhile, leaving the buffer untouched.
  writing_ = true;
  asio::async_write(socket_, asio::buffer(write_buffer_),
                    [self = shared_from_this()](const std::error_code& error, std::size_t) {
                      self->writing_ = false;
                      if (self->closed_) return;
                      if (error) {
                        self->on_closed();
                        return;
                      }
                      // Picks up output that became ready during the write, when other flush()
                      // calls returned early.
                      self->flush();
                    });
}

void Connection::close() {
  asio::post(socket_.get_executor(), [self = shared_from_this()] { self->on_closed(); });
}

void Connection::on_closed() {
  if (closed_) return;
  // Set before the handler is told, so a nested flush() or on_closed() returns at once and the
  // handler hears of the close once.
  closed_ = true;
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  if (handler_) handler_->on_connection_closed();
}

}  // namespace parlet::http2
