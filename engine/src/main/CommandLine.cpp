/*
 * Turns the arguments into either the settings to run with or a text and exit status to end with.
 * One loop goes through them from left to right, looks each up in a small option table and stores
 * its value through the table's pointer. The first help or version flag, or the first error, ends
 * the parse, so "--help --bogus" prints help but "--bogus --help" is an error. Args is filled only
 * after the loop.
 */
#include "main/CommandLine.h"

#include <fmt/format.h>

#include <optional>

namespace parlet {
namespace {

// "/opt/bin/parlet" gives "parlet" and a bare name stays as it is; an empty name or one ending in
// a slash falls back to kProgramName.
std::string program_file_name(std::string_view invoked_as) {
  std::size_t slash = invoked_as.rfind('/');
  std::string_view name = slash == std::string_view::npos ? invoked_as : invoked_as.substr(slash + 1);
  return name.empty() ? std::string(kProgramName) : std::string(name);
}

std::string usage_line(std::string_view invoked_as) {
  return fmt::format("Usage: {} [OPTIONS]", program_file_name(invoked_as));
}

CommandLineExit usage_error(std::string_view invoked_as, const std::string& message) {
  return {2, fmt::format("error: {}\n\n{}\n\nFor more information, try '--help'.\n", message, usage_line(invoked_as))};
}

struct ValueOption {
  std::string_view name;        // "--addr"
  std::string_view value_name;  // "ADDR"
  // Points at a local of parse_command_line; an empty optional means not given yet, which is how a
  // repeat is noticed.
  std::optional<std::string>* slot;
};

}  // namespace

std::string help_text(std::string_view invoked_as) {
  std::string text;
  text += "Standalone gRPC STT engine for offline speech-to-text\n\n";
  text += usage_line(invoked_as) + "\n\n";
  text += "Options:\n";
  text += fmt::format("      --addr <ADDR>    gRPC server address [default: {}]\n", kDefaultAddress);
  text += "      --model <MODEL>  Path to model directory (ONNX models, vocab.txt, silero_vad_v4.onnx)\n";
  text += "  -h, --help           Print help\n";
  text += "  -V, --version        Print version\n";
  text += "\n";
  text += "Examples:\n";
  text += "  parlet --model ./models\n";
  text += "  parlet --model ./models --addr 0.0.0.0:9090\n";
  text += "  PARLET_LOG=debug parlet --model ./models\n";
  text += "\n";
  text += "Environment:\n";
  text += fmt::format("  {:<12}Log level: error, info, debug [default: info]\n", "PARLET_LOG");
  // The token check guards a loopback port that any local user could otherwise drive.
  text += "  PARLET_AUTH_TOKEN  When set, every call must carry \"authorization: Bearer <token>\"\n";
  text += "\n";
  text += "Model directory must contain:\n";
  text += "  encoder-model.int8.onnx, decoder_joint-model.int8.onnx,\n";
  text += "  nemo80.onnx, vocab.txt, silero_vad_v4.onnx\n";
  return text;
}

std::string version_text() { return fmt::format("{} {}\n", kProgramName, kVersion); }

CommandLineResult parse_command_line(std::string_view invoked_as, const std::vector<std::string>& arguments) {
  std::optional<std::string> addr;
  std::optional<std::string> model;
  // A new value option needs a row here, a copy into Args after the loop and a line in help_text.
  const ValueOption options[] = {{"--addr", "ADDR", &addr}, {"--model", "MODEL", &model}};

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& arg = arguments[i];
    if (arg == "-h" || arg == "--help") return CommandLineExit{0, help_text(invoked_as)};
    if (arg == "-V" || arg == "--version") return CommandLineExit{0, version_text()};

    const ValueOption* option = nullptr;
    // Set only by the "=" form, so "--addr=" with its empty value differs from "--addr" with the
    // value in the next argument.
    std::optional<std::string> inline_value;
    for (const ValueOption& candidate : options) {
      if (arg == candidate.name) {
        option = &candidate;
      } else if (arg.size() > candidate.name.size() && arg.compare(0, candidate.name.size(), candidate.name) == 0 &&
                 arg[candidate.name.size()] == '=') {
        option = &candidate;
        // In "--addr=x" the name fills indexes 0 to 5, '=' is at 6 and the value starts at 7;
        // "--address" has 'e' at 6 and does not match.
        inline_value = arg.substr(candidate.name.size() + 1);
      }
    }
    if (option == nullptr) {
      // A lone "-" is too short to be an option and gets the positional message.
      if (arg.size() > 1 && arg[0] == '-')
        return usage_error(invoked_as, fmt::format("unexpected argument '{}' found", arg));
      return usage_error(invoked_as, fmt::format("unexpected argument '{}' found; parlet takes no positional "
                                                 "arguments",
                                                 arg));
    }

    std::string label = fmt::format("{} <{}>", option->name, option->value_name);
    // Checked before the value is read, so "--addr a --addr" is reported as a repeat, not as a
    // missing value.
    if (option->slot->has_value())
      return usage_error(invoked_as, fmt::format("the argument '{}' cannot be used multiple times", label));

    std::string value;
    if (inline_value) {
      // This form skips the dash test below, so a directory named "-models" can be given as
      // "--model=-models".
      value = *inline_value;
    } else {
      // A following option is not taken as the value: "--addr --model x" is a missing value, not addr "--model".
      if (i + 1 >= arguments.size() || (arguments[i + 1].size() > 1 && arguments[i + 1][0] == '-'))
        return usage_error(invoked_as, fmt::format("a value is required for '{}' but none was supplied", label));
      value = arguments[++i];
    }
    // An empty --addr passes here and is left to the later address check.
    if (value.empty() && option->name == "--model")
      return usage_error(invoked_as, fmt::format("a value is required for '{}' but none was supplied", label));
    *option->slot = std::move(value);
  }

  Args args;
  if (addr) args.addr = *addr;
  if (model) args.model = std::filesystem::path(*model);
  return args;
}

}  // namespace parlet
