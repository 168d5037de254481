#pragma once
// parlet's command line: long options only (plus -h and -V), each at most once, the value either in the next
// argument or after "=", no positional arguments.
//
//   --addr ADDR     gRPC server address [default: [::1]:50051] (checked later, see SocketAddress.h)
//   --model MODEL   model directory; an empty value is refused
//   -h, --help      help text on stdout, exit 0
//   -V, --version   "parlet 1.0.1" on stdout, exit 0
//
// Parsing is pure: it returns what to do and never prints or exits, so main decides about the streams.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "main/Args.h"
#include "service/handlers/EngineVersion.h"

namespace parlet {

inline constexpr std::string_view kProgramName = "parlet";
inline constexpr std::string_view kVersion = kEngineVersion;

// The parse ended the run: `text` goes to stdout when `status` is 0 (help, version), else to stderr (usage error,
// status 2).
struct CommandLineExit {
  int status = 0;
  std::string text;
};

using CommandLineResult = std::variant<Args, CommandLineExit>;

// `arguments` excludes the program name; `invoked_as` is argv[0] (its file name appears in the usage line).
CommandLineResult parse_command_line(std::string_view invoked_as, const std::vector<std::string>& arguments);

std::string help_text(std::string_view invoked_as);
std::string version_text();

}  // namespace parlet
