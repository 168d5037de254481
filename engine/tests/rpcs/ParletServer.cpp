/*
 * Runs a parlet process for a test and connects a gRPC client to it. The constructor picks a free
 * port, starts the process with it, waits until the port listens, and then creates the channel and
 * stub. A failed wait does not throw; it is kept in ready_, which a test must check before its
 * first call. The free functions supply call deadlines and audio.
 */
#include "ParletServer.h"

#include <chrono>
#include <cstring>

#include "TestModelAudio.h"

namespace parlet::testing {

std::string ParletServer::model_dir() { return PARLET_TEST_MODEL_DIR; }

ParletServer::ParletServer(ParletServerOptions options) : port_(free_loopback_port()) {
  std::vector<std::string> arguments{"--addr", "127.0.0.1:" + std::to_string(port_)};
  if (options.with_model) {
    arguments.push_back("--model");
    arguments.push_back(model_dir());
  }
  arguments.insert(arguments.end(), options.extra_arguments.begin(), options.extra_arguments.end());
  process_ = std::make_unique<ParletProcess>(PARLET_EXECUTABLE, arguments, options.environment);
  ready_ = wait_until_listening(port_);
  channel_ = grpc::CreateChannel("127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials());
  stub_ = stt::v1::SttEngine::NewStub(channel_);
}

std::unique_ptr<stt::v1::SttEngine::Stub> ParletServer::new_stub() const {
  grpc::ChannelArguments args;
  args.SetInt("grpc.use_local_subchannel_pool", 1);  // its own connection, not the shared one
  return stt::v1::SttEngine::NewStub(grpc::CreateCustomChannel(
      "127.0.0.1:" + std::to_string(port_), grpc::InsecureChannelCredentials(), args));
}

std::unique_ptr<grpc::ClientContext> context(int seconds) {
  auto ctx = std::make_unique<grpc::ClientContext>();
  // The deadline is a fixed point in time that runs from here, not from the start of the call, so
  // create the context just before using it.
  ctx->set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(seconds));
  return ctx;
}

std::string f32le(const std::vector<float>& samples) {
  std::string bytes(samples.size() * 4, '\0');
  // Copies the floats in host byte order, which is little-endian only on a little-endian machine.
  // The check avoids passing memcpy the pointer of an empty vector, which may be null.
  if (!samples.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

std::vector<float> speech(std::string_view text, int pad) {
  return quillon::testmodels::audio_for_text(quillon::testmodels::model_dir("standard"), text, pad);
}

}  // namespace parlet::testing
