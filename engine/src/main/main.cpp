#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "log/Log.h"
#include "main/CommandLine.h"
#include "main/SocketAddress.h"

int main(int argc, char** argv) {
  quillon::log::configure_from_environment();
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = parlet::parse_command_line(argc > 0 ? argv[0] : "parlet", arguments);
  if (auto* exit = std::get_if<parlet::CommandLineExit>(&parsed)) {
    std::fputs(exit->text.c_str(), exit->status == 0 ? stdout : stderr);
    return exit->status;
  }
  auto& args = std::get<parlet::Args>(parsed);
  auto address = parlet::parse_socket_address(args.addr);
  if (auto* error = std::get_if<parlet::AddressParseError>(&address)) {
    std::fprintf(stderr, "Error: %s\n", error->message.c_str());
    return 1;
  }
  QLOG_INFO("parlet", "Starting STT engine gRPC server on {}", std::get<parlet::SocketAddress>(address).to_string());
  return 1;
}
