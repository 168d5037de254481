// The command line as a pure function: which argument lists parse, what they give, and the exact texts that the
// help and version print.
#include "main/CommandLine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace parlet {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The program path is passed apart from the arguments, so the lists in the rows hold only what
// follows it.
CommandLineResult parse(std::vector<std::string> arguments) {
  return parse_command_line("/opt/x/parlet", arguments);
}

struct Accepted {
  std::vector<std::string> arguments;
  std::string addr;
  std::optional<std::string> model;
};

class AcceptedCommandLine : public ::testing::TestWithParam<Accepted> {};

// The has_value comparison is fatal, so the model is read only when both sides have one. It is
// compared as a string, which shows that "/m/" keeps its trailing slash.
TEST_P(AcceptedCommandLine, GivesArgs) {
  const Accepted& row = GetParam();
  auto result = parse(row.arguments);
  ASSERT_TRUE(std::holds_alternative<Args>(result)) << std::get<CommandLineExit>(result).text;
  const Args& args = std::get<Args>(result);
  EXPECT_EQ(args.addr, row.addr);
  ASSERT_EQ(args.model.has_value(), row.model.has_value());
  if (row.model) {
    EXPECT_EQ(args.model->string(), *row.model);
  }
}

// Both spellings, "--addr value" and "--addr=value", are covered, in either order of the options.
// An option left out keeps its default: the address is [::1]:50051 and the model has no value.
INSTANTIATE_TEST_SUITE_P(
    Rows, AcceptedCommandLine,
    ::testing::Values(Accepted{{}, "[::1]:50051", std::nullopt},
                      Accepted{{"--addr", "0.0.0.0:9090"}, "0.0.0.0:9090", std::nullopt},
                      Accepted{{"--addr=127.0.0.1:1"}, "127.0.0.1:1", std::nullopt},
                      Accepted{{"--model", "./models"}, "[::1]:50051", "./models"},
                      Accepted{{"--model=/m/", "--addr", "[::1]:0"}, "[::1]:0", "/m/"},
                      // An empty address gets past the parser: it is refused later, as a bad address (status 1).
                      Accepted{{"--addr="}, "", std::nullopt},
                      Accepted{{"--addr", ""}, "", std::nullopt},
                      // "=" inside a value belongs to the value.
                      Accepted{{"--model=a=b"}, "[::1]:50051", "a=b"}));

// Holds the arguments of one refused command line.
struct Refused {
  std::vector<std::string> arguments;
  std::string message;  // a part of the first line
};

class RefusedCommandLine : public ::testing::TestWithParam<Refused> {};

// Besides the message itself, a refusal must carry the usage line and point to --help, and its
// status 2 differs from the 0 of help and version.
TEST_P(RefusedCommandLine, ExitsWithStatus2AndUsage) {
  auto result = parse(GetParam().arguments);
  ASSERT_TRUE(std::holds_alternative<CommandLineExit>(result));
  const CommandLineExit& exit = std::get<CommandLineExit>(result);
  EXPECT_EQ(exit.status, 2);
  EXPECT_THAT(exit.text, StartsWith("error: "));
  EXPECT_THAT(exit.text, HasSubstr(GetParam().message));
  EXPECT_THAT(exit.text, HasSubstr("Usage: parlet [OPTIONS]"));
  EXPECT_THAT(exit.text, HasSubstr("--help"));
}

// An option name is not taken as a value: in "--addr --model m" the address counts as missing. An
// empty model is refused although an empty address is accepted. Repeating an option is refused
// even with the same value and in mixed spellings. Names must match in full, so "--addrx=1" is not
// read as --addr, and the message quotes the whole argument.
INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedCommandLine,
    ::testing::Values(Refused{{"--port", "1"}, "unexpected argument '--port'"},
                      Refused{{"models"}, "unexpected argument 'models'"},
                      Refused{{"-x"}, "unexpected argument '-x'"},
                      Refused{{"--addr"}, "a value is required for '--addr <ADDR>'"},
                      Refused{{"--model"}, "a value is required for '--model <MODEL>'"},
                      Refused{{"--model="}, "a value is required for '--model <MODEL>'"},
                      Refused{{"--model", ""}, "a value is required for '--model <MODEL>'"},
                      Refused{{"--addr", "--model", "m"}, "a value is required for '--addr <ADDR>'"},
                      Refused{{"--model", "a", "--model", "b"}, "'--model <MODEL>' cannot be used multiple times"},
                      Refused{{"--addr=1.2.3.4:5", "--addr", "1.2.3.4:5"},
                              "'--addr <ADDR>' cannot be used multiple times"},
                      Refused{{"--addrx=1"}, "unexpected argument '--addrx=1'"}));

// A help flag ends parsing with the help text even after a valid option, so the address "x" before
// it is not used. The text must be the same as what help_text gives for that program path.
TEST(CommandLine, HelpAndVersionPrintToStdoutWithStatus0) {
  for (std::string flag : {"-h", "--help"}) {
    auto result = parse({"--addr", "x", flag});
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(result)) << flag;
    EXPECT_EQ(std::get<CommandLineExit>(result).status, 0);
    EXPECT_EQ(std::get<CommandLineExit>(result).text, help_text("/opt/x/parlet"));
  }
  for (std::string flag : {"-V", "--version"}) {
    auto result = parse({flag});
    ASSERT_TRUE(std::holds_alternative<CommandLineExit>(result)) << flag;
    EXPECT_EQ(std::get<CommandLineExit>(result).status, 0);
    EXPECT_EQ(std::get<CommandLineExit>(result).text, "parlet 1.0.1\n");
  }
}

// The literals join into one string that is compared whole, so a change to an option, a default or
// a blank in the help has to be made here too. The program was given as /opt/x/parlet, but only
// its last part shows in the usage line.
TEST(CommandLine, HelpTextIsExact) {
  const std::string expected =
      "Standalone gRPC STT engine for offline speech-to-text\n"
      "\n"
      "Usage: parlet [OPTIONS]\n"
      "\n"
      "Options:\n"
      "      --addr <ADDR>    gRPC server address [default: [::1]:50051]\n"
      "      --model <MODEL>  Path to model directory (ONNX models, vocab.txt, silero_vad_v4.onnx)\n"
      "  -h, --help           Print help\n"
      "  -V, --version        Print version\n"
      "\n"
      "Examples:\n"
      "  parlet --model ./models\n"
      "  parlet --model ./models --addr 0.0.0.0:9090\n"
      "  PARLET_LOG=debug parlet --model ./models\n"
      "\n"
      "Environment:\n"
      "  PARLET_LOG  Log level: error, info, debug [default: info]\n"
      "  PARLET_AUTH_TOKEN  When set, every call must carry \"authorization: Bearer <token>\"\n"
      "\n"
      "Model directory must contain:\n"
      "  encoder-model.int8.onnx, decoder_joint-model.int8.onnx,\n"
      "  nemo80.onnx, vocab.txt, silero_vad_v4.onnx\n";
  EXPECT_EQ(help_text("/opt/x/parlet"), expected);
}

// The directories are cut off and the file name is kept, so a renamed program shows its own name.
// An empty path has no file name and falls back to "parlet".
TEST(CommandLine, UsageLineNamesTheProgramAsInvoked) {
  EXPECT_THAT(help_text("./build/parlet-dev"), HasSubstr("\nUsage: parlet-dev [OPTIONS]\n"));
  EXPECT_THAT(help_text(""), HasSubstr("\nUsage: parlet [OPTIONS]\n"));
}

}  // namespace
}  // namespace parlet
