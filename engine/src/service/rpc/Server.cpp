/*
 * Accepts TCP connections and gives each its own HTTP/2 connection object and call dispatcher,
 * running them on network threads owned by the server. Accepting, the connection list and shutdown
 * are all confined to the acceptor's strand, so they need no lock. A stop request or a fatal
 * accept error ends in the same closing step, which publishes the result under a mutex and wakes
 * whoever waits for the end. A successful listen has to come before the start of accepting.
 */
#include "service/rpc/Server.h"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "service/http2/Connection.h"
#include "service/rpc/CallDispatcher.h"

namespace parlet::rpc {

ServerOptions ServerOptions::from_environment() {
  ServerOptions options;
  const char* token = std::getenv("PARLET_AUTH_TOKEN");
  if (token != nullptr && *token != '\0') options.auth_token = std::string(token);
  return options;
}

// Connections live on the server's own network threads (one by default): a call's bytes, its framing and the
// cheap methods never wait for a wake-up of another thread, while handlers that may take longer run on the
// runtime's I/O threads. Handlers posted here capture `this`: the threads are joined before the Impl goes.
class Server::Impl {
 public:
  Impl(Runtime& runtime, std::shared_ptr<SttEngine> service, ServerOptions options)
      : runtime_(runtime),
        service_(std::move(service)),
        options_(std::move(options)),
        network_work_(asio::make_work_guard(network_)),
        acceptor_(asio::make_strand(network_)) {
    const unsigned threads = std::max(1u, options_.network_threads);
    // The work guard keeps run() from returning while nothing has been posted yet.
    for (unsigned i = 0; i < threads; ++i) network_threads_.emplace_back([this] { network_.run(); });
  }

  // The order matters: stop() queues its work while the guard still holds the threads in run(),
  // and the wait gives them time to do it. The wait is bounded at two seconds, so a stuck thread
  // cannot block it forever; the joins come last because queued handlers use `this`.
  ~Impl() {
    stop();
    network_work_.reset();
    {
      // Let the close of the listener and of every connection run before the threads go.
      std::unique_lock lock(mutex_);
      done_.wait_for(lock, std::chrono::seconds(2), [this] { return finished_; });
    }
    network_.stop();
    for (auto& thread : network_threads_) thread.join();
  }

  // Each step runs only if those before it succeeded, so the first error is the one returned. On
  // failure the socket is closed, which lets listen() be tried again with another endpoint.
  std::error_code listen(const asio::ip::tcp::endpoint& endpoint) {
    std::error_code error;
    acceptor_.open(endpoint.protocol(), error);
    // Has to be set before bind; it lets a restarted server take a port whose old connections
    // still linger in TIME_WAIT.
    if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(128, error);
    if (!error) acceptor_.non_blocking(true, error);
    if (error) {
      std::error_code ignored;
      acceptor_.close(ignored);
    }
    return error;
  }

  asio::ip::tcp::endpoint local_endpoint() const {
    std::error_code ignored;
    return acceptor_.local_endpoint(ignored);
  }

  void start() {
    asio::post(acceptor_.get_executor(), [this] { accept(); });
  }

  std::error_code wait() {
    std::unique_lock lock(mutex_);
    // The predicate covers an end that came before the wait began: the call then returns
    // immediately.
    done_.wait(lock, [this] { return finished_; });
    return result_;
  }

  void stop() {
    // Only posts, so it returns before the listener is closed; wait() tells when that has
    // happened.
    asio::post(acceptor_.get_executor(), [this] { finish({}); });
  }

 private:
  // These errors mean one connection attempt failed while the listener itself still works, so
  // accepting goes on.
  static bool concerns_only_this_connection(const std::error_code& error) {
    return error == asio::error::connection_aborted || error == asio::error::connection_reset ||
           error == asio::error::broken_pipe || error == asio::error::interrupted ||
           error == asio::error::would_block || error == asio::error::try_again || error == asio::error::timed_out;
  }

  void accept() {
    if (stopping_) return;
    // Every connection gets a new strand: its own callbacks never overlap, yet with several
    // network threads different connections run in parallel.
    acceptor_.async_accept(asio::any_io_executor(asio::make_strand(network_)),
                           [this](const std::error_code& error, asio::ip::tcp::socket socket) {
                             on_accept(error, std::move(socket));
                           });
  }

  void on_accept(const std::error_code& error, asio::ip::tcp::socket socket) {
    // Closing the acceptor completes the pending accept with an error; this check keeps that from
    // being handled as a failure. A socket accepted at that moment is closed as it goes out of
    // scope.
    if (stopping_) return;
    if (error) {
      if (concerns_only_this_connection(error)) {
        accept();
      } else {
        finish(error);
      }
      return;
    }
    std::error_code ignored;
    socket.set_option(asio::ip::tcp::no_delay(true), ignored);
    auto connection = std::make_shared<http2::Connection>(std::move(socket));
    // The dispatcher receives a weak pointer, so it does not keep its connection alive.
    auto dispatcher =
        std::make_shared<CallDispatcher>(service_, runtime_.io(), options_.auth_token, std::weak_ptr(connection));
    connection->start(std::move(dispatcher));
    // Pruning on each accept keeps the list from growing with every connection ever made.
    std::erase_if(connections_, [](const auto& weak) { return weak.expired(); });
    connections_.push_back(connection);
    accept();
  }

  void finish(std::error_code error) {
    // The first call wins: a stop() after a fatal accept error does not overwrite the stored
    // error.
    if (stopping_) return;
    stopping_ = true;
    std::error_code ignored;
    acceptor_.close(ignored);
    for (auto& weak : connections_)
      if (auto connection = weak.lock()) connection->close();
    connections_.clear();
    {
      // Setting the flag under the mutex prevents a waiter from missing the notification between
      // its check and its sleep.
      std::lock_guard lock(mutex_);
      finished_ = true;
      result_ = error;
    }
    done_.notify_all();
  }

  Runtime& runtime_;
  std::shared_ptr<SttEngine> service_;
  ServerOptions options_;
  // Declared before the guard and the acceptor, which are both constructed from it.
  asio::io_context network_;
  asio::executor_work_guard<asio::io_context::executor_type> network_work_;
  std::vector<std::thread> network_threads_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<std::weak_ptr<http2::Connection>> connections_;  // acceptor strand only
  bool stopping_ = false;                                        // acceptor strand only

  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::error_code result_;
};

Server::Server(Runtime& runtime, std::shared_ptr<SttEngine> service, ServerOptions options)
    : impl_(std::make_unique<Impl>(runtime, std::move(service), std::move(options))) {}

// Defined here because unique_ptr needs the complete Impl type to delete it.
Server::~Server() = default;

std::error_code Server::listen(const asio::ip::tcp::endpoint& endpoint) { return impl_->listen(endpoint); }

asio::ip::tcp::endpoint Server::local_endpoint() const { return impl_->local_endpoint(); }

void Server::start() { impl_->start(); }

std::error_code Server::serve() {
  // Writing to a socket the peer has closed then gives an error instead of killing the process.
  // start() alone leaves the signal as it is.
  std::signal(SIGPIPE, SIG_IGN);
  impl_->start();
  return impl_->wait();
}

void Server::stop() { impl_->stop(); }

}  // namespace parlet::rpc
