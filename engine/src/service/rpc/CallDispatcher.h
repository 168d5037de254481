#pragma once
// The gRPC layer of one HTTP/2 connection: turns each request stream into a call of the SttEngine service.
//
// Per request: authorization (when a token is configured), routing (unknown path: trailers-only "grpc-status: 12"),
// the "grpc-encoding" refusal, the "grpc-timeout" deadline, then the unary or streaming flow:
//  - unary: the body is read whole (framing and decoding failures answer at once with their status, before the
//    handler); at the end of the body the first message goes to the handler; its reply becomes HEADERS, DATA and
//    trailers, or one trailers-only HEADERS frame for a status.
//  - TranscribeStream: the handler gets a ChunkStream at once; the response head follows as soon as it returns.
// A call is abandoned when its deadline passes before the response head, when the peer resets the stream or when
// the connection closes; a late reply is then dropped.
//
// Thread-safety: the Session::Listener callbacks run on the connection's strand; every other piece of call state
// is reached only through posts to that strand. Handlers run on the runtime's I/O threads, not on the strand.

#include <asio/io_context.hpp>

#include <cstdint>
#include <map>
#include <memory>

#include "service/http2/Transport.h"
#include "service/rpc/SttEngine.h"

namespace parlet::rpc {

struct CallState;

class CallDispatcher : public http2::Transport::Handler, public std::enable_shared_from_this<CallDispatcher> {
 public:
  CallDispatcher(std::shared_ptr<SttEngine> service, asio::io_context& io, std::optional<std::string> auth_token,
                 std::weak_ptr<http2::Transport> connection);
  ~CallDispatcher() override;

  void on_request(std::int32_t stream_id, http2::Headers headers) override;
  void on_data(std::int32_t stream_id, std::span<const std::uint8_t> data) override;
  void on_request_end(std::int32_t stream_id) override;
  void on_chunk_sent(std::int32_t stream_id) override;
  void on_response_sent(std::int32_t stream_id) override;
  void on_stream_close(std::int32_t stream_id, std::uint32_t error_code) override;
  void on_connection_closed() override;

 private:
  std::shared_ptr<CallState> find(std::int32_t stream_id);

  std::shared_ptr<SttEngine> service_;
  asio::io_context& io_;
  std::optional<std::string> auth_token_;
  std::weak_ptr<http2::Transport> connection_;
  std::map<std::int32_t, std::shared_ptr<CallState>> calls_;
};

}  // namespace parlet::rpc
