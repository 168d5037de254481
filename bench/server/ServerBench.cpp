// HealthCheck round trips per second through parlet's server and through a stock grpc++ server serving the same
// .proto with the same trivial handler, measured with the same grpc++ client: one connection with one call in
// flight, then 16 connections with one call in flight each.
//
//   server_bench [--seconds S] [--io-threads N] [--target HOST:PORT]
//
// --target measures an already running server instead (e.g. a parlet process started with a model), so the same
// client loop can time other calls against the real engine; only the HealthCheck figure is built in.
#include <grpcpp/grpcpp.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// Calls per second over `connections` separate channels, one thread and one call in flight per channel.
double measure(const std::string& address, int connections, double seconds) {
  std::vector<std::unique_ptr<stt::v1::SttEngine::Stub>> stubs;
  for (int i = 0; i < connections; ++i) {
    grpc::ChannelArguments args;
    args.SetInt("bench.connection", i);  // distinct arguments: a channel of its own, so a connection of its own
    args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
    stubs.push_back(stt::v1::SttEngine::NewStub(
        grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), args)));
  }
  // Warm up every connection first.
  for (auto& stub : stubs) {
    grpc::ClientContext context;
    stt::v1::HealthCheckResponse response;
    if (!stub->HealthCheck(&context, {}, &response).ok()) {
      std::fprintf(stderr, "HealthCheck against %s failed\n", address.c_str());
      return 0;
    }
  }
  std::atomic<bool> stop{false};
  std::atomic<long> calls{0};
  std::vector<std::thread> threads;
  const auto start = Clock::now();
  for (auto& stub : stubs)
    threads.emplace_back([&, s = stub.get()] {
      long local = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        grpc::ClientContext context;
        stt::v1::HealthCheckResponse response;
        if (s->HealthCheck(&context, {}, &response).ok()) ++local;
      }
      calls += local;
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& thread : threads) thread.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(calls.load()) / elapsed;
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
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--seconds")) seconds = std::stod(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--io-threads")) io_threads = static_cast<unsigned>(std::stoul(argv[i + 1]));
    else if (!std::strcmp(argv[i], "--target")) target = argv[i + 1];
  }
  if (!target.empty()) {
    report("target", target, seconds);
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
    report("parlet (nghttp2)", "127.0.0.1:" + std::to_string(server.local_endpoint().port()), seconds);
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
