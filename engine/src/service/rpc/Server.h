#pragma once
// parlet's gRPC server: one TCP listener, cleartext HTTP/2 with prior knowledge, serving stt.v1.SttEngine through
// an SttEngine implementation.
//
//   Runtime runtime;
//   Server server(runtime, std::make_shared<MyService>(...), ServerOptions::from_environment());
//   if (auto ec = server.listen(endpoint)) { fail(ec); }        // after the model preload
//   std::error_code fatal = server.serve();                     // main thread: returns only on a fatal accept error
//
// listen(): socket of the endpoint's family, SO_REUSEADDR, bind, listen with a backlog of 128, non-blocking.
// serve(): ignores SIGPIPE for the process, accepts connections (TCP_NODELAY on each) and runs them on the
// server's own network thread(s); each call's handler runs on the runtime's I/O threads, except the cheap reads
// (HealthCheck, GetStatus, GetSettings), which run on the connection's thread so they answer without a hand-off. Accept errors that concern only the connection being accepted are
// skipped; any other ends serving and is returned. stop() (any thread) closes the listener and every connection;
// serve() then returns an empty error code.
//
// Authorization: when `auth_token` is set, every request must carry "authorization: Bearer <token>" (compared in
// constant time) or is answered UNAUTHENTICATED before routing; nothing else happens for it.
//
// Thread-safety: listen() and serve() from one thread; local_endpoint() and stop() from any thread. Destroy the
// Server before the Runtime: destruction closes every connection and joins the network threads.

#include <asio/ip/tcp.hpp>

#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "service/rpc/Runtime.h"
#include "service/rpc/SttEngine.h"

namespace parlet::rpc {

struct ServerOptions {
  std::optional<std::string> auth_token;  // empty optional: no authorization required
  unsigned network_threads = 1;           // threads that run the connections (HTTP/2 and framing)

  // Reads PARLET_AUTH_TOKEN; unset or empty means no token.
  static ServerOptions from_environment();
};

class Server {
 public:
  Server(Runtime& runtime, std::shared_ptr<SttEngine> service, ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  std::error_code listen(const asio::ip::tcp::endpoint& endpoint);
  asio::ip::tcp::endpoint local_endpoint() const;

  // Starts accepting without blocking (tests and benchmarks); serve() is start() plus waiting for the end.
  void start();
  std::error_code serve();
  void stop();

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace parlet::rpc
