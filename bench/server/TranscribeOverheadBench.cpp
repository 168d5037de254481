// A real parlet process (generated test model, real Silero VAD) driven by the grpc++ client:
//  1. a 30 s Transcribe: the client's round-trip time against the processing time the engine reports (the time
//     inside the transcription), so the difference is what the call costs outside the model: transfer, framing,
//     decoding, sample conversion and, unless skip_vad, the VAD pass. A stock grpc++ server answering the same
//     30 s request at once gives the transport's own share for comparison.
//  2. HealthCheck round trips on a connection of their own while four long Transcribe calls (65 s of audio each,
//     with the VAD pass) run continuously on four other connections.
// Run by hand: parlet_transcribe_bench [rounds]
#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "ParletServer.h"
#include "TestModelAudio.h"
#include "stt.grpc.pb.h"

namespace {

using Clock = std::chrono::steady_clock;
using parlet::testing::ParletServer;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * v.size()))];
}

// `seconds` of audio the test model decodes to a known word sequence.
std::vector<float> speech_audio(double seconds) {
  const auto dir = quillon::testmodels::model_dir("standard");
  const auto vocab = quillon::testmodels::read_vocab(dir);
  const auto ids = quillon::testmodels::tokenize(vocab, "the quick brown fox jumps over the lazy dog");
  std::vector<float> audio;
  while (audio.size() < static_cast<std::size_t>(seconds * 16000)) {
    auto part = quillon::testmodels::audio_for_tokens(ids, 3);
    audio.insert(audio.end(), part.begin(), part.end());
  }
  audio.resize(static_cast<std::size_t>(seconds * 16000));
  return audio;
}

class StockTranscribe final : public stt::v1::SttEngine::Service {
  grpc::Status Transcribe(grpc::ServerContext*, const stt::v1::TranscribeRequest* request,
                          stt::v1::TranscribeResponse* response) override {
    response->set_text(request->audio_pcm_f32le().empty() ? "" : "ok");
    return grpc::Status::OK;
  }
};

std::unique_ptr<stt::v1::SttEngine::Stub> stub_for(const std::string& address, int tag) {
  grpc::ChannelArguments args;
  args.SetInt("bench.connection", tag);
  args.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  args.SetMaxReceiveMessageSize(8 << 20);
  args.SetMaxSendMessageSize(8 << 20);
  return stt::v1::SttEngine::NewStub(grpc::CreateCustomChannel(address, grpc::InsecureChannelCredentials(), args));
}

struct Timing {
  double round_trip_ms;
  double processing_ms;
};

Timing transcribe_once(stt::v1::SttEngine::Stub& stub, const stt::v1::TranscribeRequest& request) {
  grpc::ClientContext context;
  stt::v1::TranscribeResponse response;
  const auto start = Clock::now();
  grpc::Status status = stub.Transcribe(&context, request, &response);
  const double rtt = ms_since(start);
  if (!status.ok()) {
    std::fprintf(stderr, "Transcribe failed: %s\n", status.error_message().c_str());
    std::exit(1);
  }
  return {rtt, static_cast<double>(response.processing_time_ms())};
}

void report_overhead(const char* label, stt::v1::SttEngine::Stub& stub, const stt::v1::TranscribeRequest& request,
                     int rounds) {
  transcribe_once(stub, request);  // warm-up: connection, first model runs
  std::vector<double> rtt, outside;
  for (int i = 0; i < rounds; ++i) {
    Timing t = transcribe_once(stub, request);
    rtt.push_back(t.round_trip_ms);
    outside.push_back(t.round_trip_ms - t.processing_ms);
  }
  std::printf("%-40s round trip median %8.2f ms | outside the transcription median %7.2f ms, p90 %7.2f ms\n", label,
              median(rtt), median(outside), percentile(outside, 0.9));
}

void health_under_load(const std::string& address) {
  stt::v1::TranscribeRequest long_request;
  long_request.set_audio_pcm_f32le(parlet::testing::f32le(speech_audio(65.0)));
  std::atomic<bool> stop{false};
  std::atomic<int> transcribed{0};
  std::vector<std::thread> load;
  for (int i = 0; i < 4; ++i) {
    load.emplace_back([&, i] {
      auto own = stub_for(address, 100 + i);
      while (!stop) {
        transcribe_once(*own, long_request);
        ++transcribed;
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  auto health = stub_for(address, 200);
  std::vector<double> samples;
  const auto until = Clock::now() + std::chrono::seconds(8);
  while (Clock::now() < until) {
    grpc::ClientContext context;
    stt::v1::HealthCheckResponse response;
    const auto start = Clock::now();
    if (health->HealthCheck(&context, {}, &response).ok()) samples.push_back(ms_since(start));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  for (auto& t : load) t.join();
  std::printf("HealthCheck during 4 long Transcribe calls (%d transcriptions of 65 s done): %zu calls, median %.3f ms, "
              "p99 %.3f ms, max %.3f ms\n",
              transcribed.load(), samples.size(), median(samples), percentile(samples, 0.99),
              samples.empty() ? 0.0 : *std::max_element(samples.begin(), samples.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
  ParletServer parlet;
  if (!parlet.ready()) {
    std::fprintf(stderr, "parlet did not start:\n%s", parlet.process().stderr_text().c_str());
    return 1;
  }
  const std::string parlet_address = "127.0.0.1:" + std::to_string(parlet.port());

  stt::v1::TranscribeRequest request;
  request.set_audio_pcm_f32le(parlet::testing::f32le(speech_audio(30.0)));
  request.set_sample_rate(16000);
  stt::v1::TranscribeRequest skip = request;
  skip.set_skip_vad(true);

  auto stub = stub_for(parlet_address, 1);
  std::printf("30 s of audio (%zu bytes), %d rounds each\n", request.audio_pcm_f32le().size(), rounds);
  report_overhead("parlet, skip_vad (transport + handler)", *stub, skip, rounds);
  report_overhead("parlet, with the VAD pass", *stub, request, rounds);

  StockTranscribe stock;
  grpc::ServerBuilder builder;
  int stock_port = 0;
  builder.AddListeningPort("127.0.0.1:0", grpc::InsecureServerCredentials(), &stock_port);
  builder.SetMaxReceiveMessageSize(8 << 20);
  builder.RegisterService(&stock);
  auto server = builder.BuildAndStart();
  auto stock_stub = stub_for("127.0.0.1:" + std::to_string(stock_port), 2);
  report_overhead("stock grpc++, trivial handler", *stock_stub, skip, rounds);
  server->Shutdown();

  health_under_load(parlet_address);
  return 0;
}
