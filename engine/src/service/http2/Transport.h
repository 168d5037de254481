#pragma once
// What the gRPC layer needs of the HTTP/2 connection that carries its calls: the session to submit frames to, the
// strand that serialises the connection, whether it has closed, and a way to send what the session has ready.
//
// Connection implements it over a socket; a test or fuzzer can implement it over memory and drive the same call
// dispatch.
//
// Thread-safety: session() and flush() only on executor(); closed() on executor() as well.

#include <asio/any_io_executor.hpp>

#include "service/http2/Session.h"

namespace parlet::http2 {

class Transport {
 public:
  // What a transport serves: the Session's listener plus notice of the transport's end.
  class Handler : public Session::Listener {
   public:
    virtual void on_connection_closed() = 0;
  };

  virtual ~Transport() = default;

  virtual asio::any_io_executor executor() = 0;
  virtual Session& session() = 0;
  virtual bool closed() const = 0;
  // Sends whatever the session has ready.
  virtual void flush() = 0;
};

}  // namespace parlet::http2
