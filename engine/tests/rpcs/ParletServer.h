#pragma once
// Test support: a real parlet process on a free loopback port and a grpc++ stub connected to it.
//
// With a model, parlet starts with --model pointing at the generated "standard" test model directory with the
// real Silero v4 file copied in (prepared at build time), and the fixture waits until the preload is done and the
// port accepts connections. Each ParletServer is its own process; tests that change engine state start their own.

#include <grpcpp/grpcpp.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ParletProcess.h"
#include "stt.grpc.pb.h"

namespace parlet::testing {

using sorvane::testkit::accepts_connections;
using sorvane::testkit::connect_loopback;
using sorvane::testkit::free_loopback_port;
using sorvane::testkit::ParletProcess;
using sorvane::testkit::wait_until_listening;

struct ParletServerOptions {
  bool with_model = true;
  std::vector<std::string> extra_arguments;
  std::map<std::string, std::string> environment;

  static ParletServerOptions without_model() {
    ParletServerOptions options;
    options.with_model = false;
    return options;
  }
  static ParletServerOptions with_environment(std::map<std::string, std::string> environment) {
    ParletServerOptions options;
    options.environment = std::move(environment);
    return options;
  }
};

class ParletServer {
 public:
  explicit ParletServer(ParletServerOptions options = {});

  stt::v1::SttEngine::Stub& stub() { return *stub_; }
  std::unique_ptr<stt::v1::SttEngine::Stub> new_stub() const;  // a separate connection
  ParletProcess& process() { return *process_; }
  int port() const { return port_; }
  bool ready() const { return ready_; }

  // The model directory that --model gets.
  static std::string model_dir();

 private:
  int port_;
  std::unique_ptr<ParletProcess> process_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<stt::v1::SttEngine::Stub> stub_;
  bool ready_ = false;
};

// A client context whose call fails after `seconds` instead of hanging a broken test.
std::unique_ptr<grpc::ClientContext> context(int seconds = 60);

// Float samples as the little-endian bytes of audio_pcm_f32le.
std::string f32le(const std::vector<float>& samples);

// Audio that the generated "standard" test model decodes to `text`, with `pad` silent frames before and after.
std::vector<float> speech(std::string_view text, int pad = 2);

}  // namespace parlet::testing
