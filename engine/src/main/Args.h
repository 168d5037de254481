#pragma once
// The parsed command line of parlet.

#include <filesystem>
#include <optional>
#include <string>

namespace parlet {

inline constexpr const char* kDefaultAddress = "[::1]:50051";

struct Args {
  std::string addr = kDefaultAddress;          // not yet checked as a socket address (see SocketAddress.h)
  std::optional<std::filesystem::path> model;  // the model directory; never empty when present
};

}  // namespace parlet
