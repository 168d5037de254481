// HealthCheck round trips per second through parlet's server and through a stock grpc++ server serving the same
// .proto with the same trivial handler, measured with the same grpc++ client: one connection with one call in
// flight, then 16 connections with one call in flight each.
//
//   server_bench [--seconds S] [--io-threads N] [--target HOST:PORT] [--audio FILE]
//
// Then, for parlet, HealthCheck latency while four long Transcribe calls run (the scripted engine holds each for
// 2 s on the blocking pool): a slow transcription must never delay a HealthCheck.
//
// --target measures an already running server instead (e.g. a parlet process started with a model); with
// --audio (raw f32le 16 kHz samples) the four long calls transcribe that file there.
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "FakeSttEngine.h"
#include "stt.grpc.pb.h"

namespace {

using Clock = std::chrono::steady_clock;

class StockService final : public stt::v1::SttEngine::Service {
  grpc::Status HealthCheck(grpc::ServerContext*, const stt::v1::HealthCheckRequest*,
                           stt::v1::HealthCheckResponse* response) override {
    response->set_ok(true);
    response->set_version("1.0.1");
    return grpc::Status::OK;
  }
};

// Calls per second over `connections` separate channels (one connection each), one call in flight per channel.
// The client is grpc++'s asynchronous API on two completion-queue threads, so that it costs as little as possible
// next to the server under test; the same client measures both servers.
double measure(const std::string& address, int connections, double seconds) {
  struct Slot {
    std::unique_ptr<stt::v1::SttEngine::Stub> stub;
    std::unique_ptr<grpc::ClientContext> context;
    stt::v1::HealthCheckResponse response;
    grpc::Status status;
    std::unique_ptr<grpc::ClientAsyncResponseReader<stt::v1::HealthCheckResponse>> reader;
    grpc::CompletionQueue* queue = nullptr;
  };
  constexpr int kQueues = 2;
  std::vector<std::unique_ptr<grpc::CompletionQueue>> queues;
  for (int q = 0; q < kQueues; ++q) queues.push_back(std::make_unique<grpc::CompletionQueue>());
  std::vector<std::unique_ptr<Slot>> slots;
  for (int i = 0; i < connections; ++i) {
    grpc::ChannelArguments args;
    args.SetInt("bench.connection", i);  // distinct arguments: a channel of its own, so a connection of its own
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    auto slot = std::make_unique<Slot>();
    slot->stub = stt::v1::SttEngine::NewStub(grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), args));
    slot->queue = queues[i % kQueues].get();
    grpc::ClientContext context;
    stt::v1::HealthCheckResponse response;
    if (!slot->stub->HealthCheck(&context, {}, &response).ok()) {  // warm-up: the connection is up
      std::fprintf(stderr, "HealthCheck against %s failed\n", address.c_str());
      return 0;
    }
    slots.push_back(std::move(slot));
  }
  auto issue = [](Slot* slot) {
    slot->context = std::make_unique<grpc::ClientContext>();
    slot->reader = slot->stub->AsyncHealthCheck(slot->context.get(), {}, slot->queue);
    slot->reader->Finish(&slot->response, &slot->status, slot);
  };
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  std::atomic<int> in_flight{connections};
  const auto start = Clock::now();
  for (auto& slot : slots) issue(slot.get());
  std::vector<std::thread> threads;
  for (int q = 0; q < kQueues; ++q)
    threads.emplace_back([&, queue = queues[q].get()] {
      long local = 0;
      void* tag = nullptr;
      bool ok = false;
      while (queue->Next(&tag, &ok)) {
        auto* slot = static_cast<Slot*>(tag);
        if (ok && slot->status.ok()) ++local;
        if (stop.load(std::memory_order_relaxed))
          --in_flight;
        else
          issue(slot);
      }
      calls += local;
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  while (in_flight.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (auto& queue : queues) queue->Shutdown();
  for (auto& thread : threads) thread.join();
  return static_cast<double>(calls.load()) / elapsed;
}

// HealthCheck round-trip times (ms) on a fresh connection while four Transcribe calls are in flight.
void report_prompt(const std::string& address, const std::string& audio) {
  auto channel = grpc::CreateChannel(address, grpc::InsecureChannelCredentials());
  auto stub = stt::v1::SttEngine::NewStub(channel);
  std::atomic<int> long_done{0};
  std::vector<std::thread> long_calls;
  for (int i = 0; i < 4; ++i)
    long_calls.emplace_back([&] {
      grpc::ChannelArguments args;
      args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
      auto own = stt::v1::SttEngine::NewStub(
          grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), args));
      grpc::ClientContext context;
      stt::v1::TranscribeRequest request;
      request.set_audio_pcm_f32le(audio);
      request.set_sample_rate(16000);
      stt::v1::TranscribeResponse response;
      own->Transcribe(&context, request, &response);
      ++long_done;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::vector<double> times;
  while (long_done.load() < 4 && times.size() < 100000) {
    grpc::ClientContext context;
    stt::v1::HealthCheckResponse response;
    const auto start = Clock::now();
    const bool ok = stub->HealthCheck(&context, {}, &response).ok();
    if (ok) times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  for (auto& thread : long_calls) thread.join();
  if (times.empty()) {
    std::printf("HealthCheck during 4 long Transcribe calls: no sample\n");
    return;
  }
  std::sort(times.begin(), times.end());
  std::printf("HealthCheck during 4 long Transcribe calls: %zu calls, median %.3f ms, p99 %.3f ms, max %.3f ms\n",
              times.size(), times[times.size() / 2], times[times.size() * 99 / 100], times.back());
}

void report(const char* name, const std::string& address, double seconds) {
  const double one = measure(address, 1, seconds);
  const double sixteen = measure(address, 16, seconds);
  std::printf("%-22s %12.0f calls/s (1 connection) %12.0f calls/s (16 connections)\n", name, one, sixteen);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3.0;
  unsigned io_threads = 4;
  std::string target;
  std::string audio;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::stod(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--io-threads")) io_threads = static_cast<unsigned>(std::stoul(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--target")) target = argv[i + 1];
    else if (!std::strcmp(argv[i], "--audio")) {
      std::ifstream in(argv[i + 1], std::ios::binary);
      audio.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (!target.empty()) {
    report("target", target, seconds);
    report_prompt(target, audio);
    return 0;
  }

  {
    parlet::rpc::Runtime runtime(io_threads, 2);
    auto engine = std::make_shared<parlet::testing::FakeSttEngine>(runtime);
    parlet::rpc::Server server(runtime, engine);
    if (auto error = server.listen(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0))) {
      std::fprintf(stderr, "listen: %s\n", error.message().c_str());
      return 1;
    }
    server.start();
    const std::string address = "127.0.0.1:" + std::to_string(server.local_endpoint().port());
    report("parlet (nghttp2)", address, seconds);
    engine->transcribe_delay_ms = 2000;
    report_prompt(address, audio);
    server.stop();
    runtime.stop();
  }
  {
    StockService service;
    grpc::ServerBuilder builder;
    int port = 0;
    builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &port);
    builder.RegisterService(&service);
    auto server = builder.BuildAndStart();
    report("stock grpc++ (sync)", "127.0.0.1:" + std::to_string(port), seconds);
    server->Shutdown();
  }
  return 0;
}
