/*
 * Runs start-up as one straight sequence on the calling thread, leaving at the first step that
 * fails. The parsed arguments give the socket address and, if a model was named, the directory to
 * load from and the path of the VAD model inside it. One engine object is then handed to both the
 * recording service and the RPC service, so microphone and request audio reach the same engine.
 * Its last step is serve(), whose result decides the exit status.
 */
#include "main/Startup.h"

#include <asio/ip/address_v6.hpp>
#include <asio/ip/tcp.hpp>

#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/TranscriptionEngine.h"
#include "log/Log.h"
#include "audio/recorder/PulseCaptureBackend.h"
#include "main/CommandLine.h"
#include "service/recording/RecordingService.h"
#include "main/SocketAddress.h"
#include "service/handlers/SttService.h"
#include "service/rpc/Server.h"
#include "vad/VadSettings.h"

namespace parlet {
namespace {

constexpr const char* kTarget = "parlet";

int fail(const std::string& description) {
  std::fprintf(stderr, "Error: %s\n", description.c_str());
  return 1;
}

// A V4 address uses only the first four of the address bytes; V6 takes the whole array and also
// the scope id, which link-local addresses need to pick an interface.
asio::ip::tcp::endpoint to_endpoint(const SocketAddress& address) {
  if (address.family == SocketAddress::Family::V4) {
    asio::ip::address_v4::bytes_type bytes{address.bytes[0], address.bytes[1], address.bytes[2], address.bytes[3]};
    return {asio::ip::address_v4(bytes), address.port};
  }
  asio::ip::address_v6::bytes_type bytes;
  std::copy(address.bytes.begin(), address.bytes.end(), bytes.begin());
  return {asio::ip::address_v6(bytes, address.scope_id), address.port};
}

// The model directory text, then "/" unless it already ends with one, then the Silero file name.
std::string vad_model_path_in(const std::string& directory) {
  std::string path = directory;
  // The empty test must come first, since back() on an empty string is undefined. "models" becomes
  // "models/" and "models/" stays as it is.
  if (path.empty() || path.back() != '/') path += '/';
  return path + vad::kVadModelFileName;
}

// Runs the load on the blocking pool and waits for it. Empty string: loaded.
std::optional<std::string> preload(rpc::Runtime& runtime, const TranscriptionEngine& engine,
                                   const std::string& directory) {
  // The completion callback borrows this local by reference, which holds because get() keeps the
  // frame alive until a value is set. The callback must therefore run on another thread than the
  // caller, or the wait never ends.
  std::promise<std::optional<std::string>> outcome;
  // The task loads through a copy of the engine, so it relies on copies sharing one model. An
  // empty optional means success; a load error and a failed task both come back as text.
  runtime.run_blocking(
      [engine, directory] {
        auto loaded = engine.load_model(directory);
        return loaded ? std::optional<std::string>() : std::optional<std::string>(loaded.error().full_message());
      },
      [&outcome](Expected<std::optional<std::string>, std::string> done) {
        outcome.set_value(done ? *done : std::optional<std::string>("model load task failed: " + done.error()));
      });
  return outcome.get_future().get();
}

}  // namespace

int run_parlet(rpc::Runtime& runtime, int argc, char** argv) {
  quillon::log::configure_from_environment();

  // With argc 0 both iterators equal argv and the list is empty; otherwise the program name is
  // skipped.
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = parse_command_line(argc > 0 ? argv[0] : kProgramName, arguments);
  if (auto* exit = std::get_if<CommandLineExit>(&parsed)) {
    std::fputs(exit->text.c_str(), exit->status == 0 ? stdout : stderr);
    return exit->status;
  }
  const Args& args = std::get<Args>(parsed);

  auto address = parse_socket_address(args.addr);
  if (auto* error = std::get_if<AddressParseError>(&address)) return fail(error->message);
  const SocketAddress& socket_address = std::get<SocketAddress>(address);
  QLOG_INFO(kTarget, "Starting STT engine gRPC server on {}", socket_address.to_string());

  TranscriptionEngine engine;
  // Stays empty when no model is given on the command line, and both services below then receive
  // the empty path.
  std::string vad_model_path;
  if (args.model) {
    const std::string directory = args.model->string();
    vad_model_path = vad_model_path_in(directory);
    QLOG_INFO(kTarget, "Loading model from {}", directory);
    if (auto error = preload(runtime, engine, directory)) return fail(*error);
    QLOG_INFO(kTarget, "Model loaded successfully");
  }

  auto recording = std::make_shared<service::RecordingService>(
      engine, vad_model_path, std::make_shared<audio::recorder::PulseCaptureBackend>(), runtime);
  auto service = std::make_shared<handlers::SttService>(vad_model_path, engine, runtime, recording);
  rpc::Server server(runtime, service, rpc::ServerOptions::from_environment());
  if (std::error_code ec = server.listen(to_endpoint(socket_address)))
    return fail("failed to listen on " + socket_address.to_string() + ": " + ec.message());
  if (std::error_code ec = server.serve()) return fail("accept failed: " + ec.message());
  return 0;
}

}  // namespace parlet
