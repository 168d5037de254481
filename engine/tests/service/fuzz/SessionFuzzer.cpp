// libFuzzer target over the HTTP/2 session layer: the input is what a client sends after the connection preface
// (frames of any kind, fed in pieces whose sizes come from the input itself). Requests are routed as calls are:
// method lookup, the gRPC header checks, the message reader and request decoding per stream, then a response of
// head, body and trailers (or trailers-only for an unknown path), with the session's output drained as it goes.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "service/http2/Session.h"
#include "service/rpc/GrpcHeaders.h"
#include "service/rpc/MessageReader.h"
#include "service/rpc/MethodTable.h"

namespace {

using parlet::http2::Bytes;
using parlet::http2::Headers;
using parlet::http2::Session;

std::optional<std::string_view> header(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers)
    if (k == name) return std::string_view(v);
  return std::nullopt;
}

class Calls final : public Session::Listener {
 public:
  Session* session = nullptr;

  void on_request(std::int32_t id, Headers headers) override {
    const auto* method = parlet::rpc::find_method(header(headers, ":path").value_or(""));
    if (auto t = header(headers, "grpc-timeout")) (void)parlet::rpc::parse_grpc_timeout(*t);
    (void)parlet::rpc::bearer_token_matches(header(headers, "authorization"), "fuzz-token");
    if (!method || parlet::rpc::check_request_encoding(header(headers, "grpc-encoding"))) {
      session->submit_trailers_only(id, {{":status", "200"}, {"grpc-status", "12"}});
      return;
    }
    calls_[id].method = method;
  }

  void on_data(std::int32_t id, std::span<const std::uint8_t> data) override {
    session->consume(id, data.size());
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    it->second.reader.feed(data);
    for (;;) {
      auto next = it->second.reader.next();
      if (!std::holds_alternative<parlet::wire::Bytes>(next)) break;
      if (it->second.method->prepare) (void)it->second.method->prepare(std::get<parlet::wire::Bytes>(next));
    }
  }

  void on_request_end(std::int32_t id) override {
    auto it = calls_.find(id);
    if (it == calls_.end()) return;
    it->second.reader.finish();
    if (session->submit_head(id, {{":status", "200"}, {"content-type", "application/grpc"}})) {
      session->append_body(id, Bytes{0, 0, 0, 0, 1, 8});
      session->append_body(id, Bytes(70000, 0));  // more than one window
      session->end_body(id, {{"grpc-status", "0"}});
    }
  }

  void on_chunk_sent(std::int32_t) override {}
  void on_response_sent(std::int32_t) override {}
  void on_stream_close(std::int32_t id, std::uint32_t) override { calls_.erase(id); }

 private:
  struct Call {
    const parlet::rpc::MethodEntry* method = nullptr;
    parlet::rpc::MessageReader reader;
  };
  std::map<std::int32_t, Call> calls_;
};

constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Calls calls;
  Session session(calls);
  calls.session = &session;
  Bytes out;
  if (!session.feed({reinterpret_cast<const std::uint8_t*>(kPreface.data()), kPreface.size()})) return 0;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t piece = 1 + data[at] * 4;
    ++at;
    const std::size_t n = std::min(piece, size - at);
    if (!session.feed({data + at, n})) break;
    at += n;
    out.clear();
    session.take_output(out, 1 << 20);
  }
  out.clear();
  session.take_output(out, 1 << 20);
  return 0;
}
