// libFuzzer target over the HTTP/2 session layer and the call dispatch: the input is what a client sends after the
// connection preface (frames of any kind, fed in pieces whose sizes come from the input itself). The bytes go
// through nghttp2 into rpc::CallDispatcher, the server's own call dispatch, over an in-memory transport: bearer
// check (token "fuzz-token"), routing, the gRPC header checks, deadlines, unary and streaming calls, answered by an
// engine that replies at once (one unary method with a status, the stream echoing each chunk). The executor's
// ready work runs after every piece; at the end the connection closes under whatever is still open.
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/strand.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "log/Log.h"
#include "service/http2/Session.h"
#include "service/http2/Transport.h"
#include "service/rpc/CallDispatcher.h"
#include "service/rpc/SttEngine.h"

namespace {

using parlet::http2::Bytes;
using parlet::http2::Session;
using parlet::http2::Transport;
namespace rpc = parlet::rpc;
namespace wire = parlet::wire;

// The socket loop of http2::Connection without the socket: output is taken and dropped.
class MemoryTransport final : public Transport, public std::enable_shared_from_this<MemoryTransport> {
 public:
  explicit MemoryTransport(asio::any_io_executor strand) : strand_(std::move(strand)) {}

  void start(std::shared_ptr<Handler> handler) {
    handler_ = std::move(handler);
    session_ = std::make_unique<Session>(*handler_);
  }

  asio::any_io_executor executor() override { return strand_; }
  Session& session() override { return *session_; }
  bool closed() const override { return closed_; }

  void flush() override {
    if (closed_) return;
    for (;;) {
      out_.clear();
      session_->take_output(out_, 64 * 1024);
      if (out_.empty()) break;
    }
    if (!session_->wants_read() && !session_->wants_write()) close();
  }

  void receive(std::span<const std::uint8_t> bytes) {
    if (closed_) return;
    session_->feed(bytes);
    flush();
  }

  void close() {
    if (closed_) return;
    closed_ = true;
    handler_->on_connection_closed();
  }

 private:
  asio::any_io_executor strand_;
  std::shared_ptr<Handler> handler_;
  std::unique_ptr<Session> session_;
  Bytes out_;
  bool closed_ = false;
};

void echo_chunks(const std::shared_ptr<rpc::ChunkStream>& stream) {
  stream->read([stream](rpc::StreamItem item) {
    if (const auto* chunk = std::get_if<wire::StreamChunkRequest>(&item)) {
      wire::StreamChunkResponse response;
      response.text.assign(chunk->audio_pcm_f32le.size() % 64, 'x');
      stream->write(std::move(response), [stream](bool queued) {
        if (queued) echo_chunks(stream);
      });
      return;
    }
    if (const auto* status = std::get_if<rpc::Status>(&item)) {
      stream->finish(*status);
      return;
    }
    stream->finish();
  });
}

class AnsweringEngine final : public rpc::SttEngine {
 public:
  void HealthCheck(wire::HealthCheckRequest, rpc::Reply<wire::HealthCheckResponse> reply) override { reply({}); }
  void LoadModel(wire::LoadModelRequest, rpc::Reply<wire::LoadModelResponse> reply) override {
    reply(parlet::Unexpected{rpc::make_status(rpc::StatusCode::FailedPrecondition, "no model here")});
  }
  void UnloadModel(wire::UnloadModelRequest, rpc::Reply<wire::UnloadModelResponse> reply) override { reply({}); }
  void GetStatus(wire::GetStatusRequest, rpc::Reply<wire::GetStatusResponse> reply) override { reply({}); }
  void ListAudioDevices(wire::ListAudioDevicesRequest, rpc::Reply<wire::ListAudioDevicesResponse> reply) override {
    reply({});
  }
  void StartRecording(wire::StartRecordingRequest, rpc::Reply<wire::StartRecordingResponse> reply) override {
    reply({});
  }
  void StopRecording(wire::StopRecordingRequest, rpc::Reply<wire::StopRecordingResponse> reply) override {
    reply({});
  }
  void CancelRecording(wire::CancelRecordingRequest, rpc::Reply<wire::CancelRecordingResponse> reply) override {
    reply({});
  }
  void Transcribe(wire::TranscribeRequest request, rpc::Reply<wire::TranscribeResponse> reply) override {
    wire::TranscribeResponse response;
    response.text.assign(request.audio_pcm_f32le.size() % 128, 'y');
    reply(std::move(response));
  }
  std::optional<rpc::Status> TranscribeStream(std::shared_ptr<rpc::ChunkStream> stream) override {
    echo_chunks(stream);
    return std::nullopt;
  }
  void GetSettings(wire::GetSettingsRequest, rpc::Reply<wire::GetSettingsResponse> reply) override { reply({}); }
  void UpdateSettings(wire::UpdateSettingsRequest, rpc::Reply<wire::UpdateSettingsResponse> reply) override {
    reply({});
  }
};

// Runs every handler that is ready; timers not yet due stay pending.
void run_ready(asio::io_context& io) {
  io.restart();
  while (io.poll() > 0) io.restart();
}

constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  quillon::log::configure({.filter = quillon::log::Filter::parse("off"), .colours = false, .sink = {}});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  asio::io_context io;
  {
    auto strand = asio::make_strand(io);
    auto transport = std::make_shared<MemoryTransport>(strand);
    auto dispatcher = std::make_shared<rpc::CallDispatcher>(std::make_shared<AnsweringEngine>(), io,
                                                            std::string("fuzz-token"), transport);
    transport->start(dispatcher);
    auto receive = [&](std::span<const std::uint8_t> bytes) {
      asio::post(strand, [&transport, bytes] { transport->receive(bytes); });
      run_ready(io);
    };
    receive({reinterpret_cast<const std::uint8_t*>(kPreface.data()), kPreface.size()});
    std::size_t at = 0;
    while (at < size && !transport->closed()) {
      const std::size_t piece = 1 + data[at] * 4;
      ++at;
      const std::size_t n = std::min(piece, size - at);
      receive({data + at, n});
      at += n;
    }
    asio::post(strand, [&transport] { transport->close(); });
    run_ready(io);
  }
  // Deadlines not yet due are dropped with the executor.
  return 0;
}
