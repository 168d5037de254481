// parlet as a process: exit statuses, which stream gets which text, and the start line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ParletProcess.h"

namespace parlet::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using sorvane::testkit::free_loopback_port;
using sorvane::testkit::ParletProcess;
using sorvane::testkit::wait_until_listening;

// Starts the real parlet executable with chosen arguments and environment, and checks its exit
// status and both output streams. Cases where the process ends by itself go through run(), which
// gathers everything into one Outcome. Cases where the engine keeps serving hold a ParletProcess
// directly and wait for a log text or an open port before they judge the log.
struct Outcome {
  int status;
  std::string out;
  std::string err;
};

// Waits for the exit and then for the end of the output before reading the texts, so the
// comparisons see complete streams.
Outcome run(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env = {}) {
  ParletProcess process(PARLET_EXECUTABLE, arguments, env);
  auto status = process.wait_exit();
  EXPECT_TRUE(status.has_value()) << "parlet did not end";
  EXPECT_TRUE(process.wait_output_end());
  // If no exit status arrives, -999 stands in for it. It matches none of the expected statuses, so
  // the caller's own check fails too.
  return {status.value_or(-999), process.stdout_text(), process.stderr_text()};
}

TEST(Startup, HelpAndVersionGoToStdoutWithStatus0) {
  Outcome help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, StartsWith("Standalone gRPC STT engine for offline speech-to-text\n"));
  EXPECT_THAT(help.out, HasSubstr("Usage: parlet [OPTIONS]"));
  EXPECT_EQ(help.err, "");

  Outcome version = run({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "parlet 1.0.1\n");
  EXPECT_EQ(version.err, "");
}

TEST(Startup, UnparsableCommandLineIsStatus2OnStderr) {
  // An unknown option, an empty value, a repeated option and a missing value are all usage errors.
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--model="}, {"--model", "a", "--model", "b"}, {"--addr"}}) {
    Outcome outcome = run(arguments);
    EXPECT_EQ(outcome.status, 2) << arguments[0];
    EXPECT_EQ(outcome.out, "");
    EXPECT_THAT(outcome.err, StartsWith("error: "));
    EXPECT_THAT(outcome.err, HasSubstr("Usage: parlet [OPTIONS]"));
  }
}

TEST(Startup, BadAddressIsStatus1WithoutStartLine) {
  // The empty text here is a value that was given, so it gets past the command line and fails as
  // an address with status 1. A bare --addr is status 2 above.
  for (std::string addr : {"localhost:50051", "::1:50051", "[::1]", ""}) {
    Outcome outcome = run({"--addr", addr});
    EXPECT_EQ(outcome.status, 1) << addr;
    EXPECT_THAT(outcome.err, StartsWith("Error: ")) << addr;
    EXPECT_THAT(outcome.err, Not(HasSubstr("Starting STT engine"))) << addr;
    // Exactly one newline means the error is a single line, with no usage text after it.
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  }
}

TEST(Startup, StartLineShowsTheCanonicalAddressAndPort0BindsAnEphemeralPort) {
  // The start line repeats the requested port 0, not the port the system picked.
  for (const auto& [given, shown] : std::vector<std::pair<std::string, std::string>>{
           {"127.0.0.1:0", "127.0.0.1:0"}, {"[0:0:0:0:0:0:0:1]:0", "[::1]:0"}}) {
    ParletProcess process(PARLET_EXECUTABLE, {"--addr", given});
    EXPECT_TRUE(process.wait_for_stderr("INFO  parlet] Starting STT engine gRPC server on " + shown + "\n")) << given;
    // Listening: the process stays up instead of ending with a bind error.
    EXPECT_FALSE(process.wait_exit(std::chrono::milliseconds(300)).has_value()) << process.stderr_text();
    EXPECT_THAT(process.stderr_text(), Not(HasSubstr("Error")));
  }
}

TEST(Startup, LogFilterFromTheEnvironment) {
  // Nothing parses: a warning, then errors only (the start line is an info line). Once the engine listens, its
  // start line would have been written.
  const int quiet_port = free_loopback_port();
  ParletProcess quiet(PARLET_EXECUTABLE, {"--addr", "127.0.0.1:" + std::to_string(quiet_port)},
                      {{"PARLET_LOG", "loud,=,x=y"}});
  // Waiting for the port comes first: the absence of the start line proves something only once the
  // engine has passed the point of writing it.
  ASSERT_TRUE(wait_until_listening(quiet_port)) << quiet.stderr_text();
  EXPECT_TRUE(quiet.wait_for_stderr("warn")) << quiet.stderr_text();
  EXPECT_THAT(quiet.stderr_text(), Not(HasSubstr("Starting STT engine")));

  const int off_port = free_loopback_port();
  ParletProcess off(PARLET_EXECUTABLE, {"--addr", "127.0.0.1:" + std::to_string(off_port)}, {{"PARLET_LOG", "off"}});
  ASSERT_TRUE(wait_until_listening(off_port)) << off.stderr_text();
  // With "off" even warnings are dropped, so the whole stream is empty and not just free of info
  // lines.
  EXPECT_EQ(off.stderr_text(), "");
}

}  // namespace
}  // namespace parlet::testing
