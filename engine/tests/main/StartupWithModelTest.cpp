// parlet's start-up with a model directory: log lines in order, the preload before the port opens, and the
// failures that end the process with status 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include "ParletProcess.h"
#include "ParletServer.h"

namespace parlet::testing {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// Follows parlet's start-up from the start line through the model load to the bound port, and
// checks that a failed load or a failed bind ends the process with status 1. Most facts are read
// from the order of lines on stderr, so the tests wait for a line, an exit or an open port before
// taking the log. Ports come from free_loopback_port or from a running ParletServer.
std::string addr(int port) { return "127.0.0.1:" + std::to_string(port); }

TEST(StartupWithModel, PreloadLogsInOrderThenServes) {
  int port = free_loopback_port();
  ParletProcess process(PARLET_EXECUTABLE, {"--addr", addr(port), "--model", ParletServer::model_dir()});
  ASSERT_TRUE(process.wait_for_stderr("Model loaded successfully\n")) << process.stderr_text();
  ASSERT_TRUE(wait_until_listening(port));
  // One snapshot is taken after the waits, so the offsets found below all refer to the same text
  // and can be compared as an order.
  const std::string log = process.stderr_text();
  auto start = log.find("INFO  parlet] Starting STT engine gRPC server on " + addr(port) + "\n");
  auto loading = log.find("INFO  parlet] Loading model from " + ParletServer::model_dir() + "\n");
  auto loaded = log.find("INFO  parlet] Model loaded successfully\n");
  ASSERT_NE(start, std::string::npos) << log;
  ASSERT_NE(loading, std::string::npos) << log;
  EXPECT_LT(start, loading);
  EXPECT_LT(loading, loaded);
  EXPECT_THAT(log, HasSubstr("INFO  parlet::engine] Model loaded from "));
  EXPECT_THAT(log, Not(HasSubstr("quillon::"))) << "the library logs below warn only";
  // The ^ anchors at the start of the log, so the very first line must carry the UTC timestamp and
  // the INFO level.
  EXPECT_THAT(log, ContainsRegex("^\\[[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z INFO  parlet\\] "));
  EXPECT_EQ(process.stdout_text(), "");
}

TEST(StartupWithModel, MissingModelDirectoryEndsWithStatus1AndNeverListens) {
  int port = free_loopback_port();
  ParletProcess process(PARLET_EXECUTABLE, {"--addr", addr(port), "--model", "/nonexistent/models/"});
  // wait_exit gives an optional, so a process that is still running compares unequal to 1 and
  // fails here.
  EXPECT_EQ(process.wait_exit(), 1);
  EXPECT_FALSE(accepts_connections(port));
  EXPECT_TRUE(process.wait_output_end());
  const std::string log = process.stderr_text();
  EXPECT_THAT(log, HasSubstr("Loading model from /nonexistent/models/\n"));
  // The error must be one line and the last thing written.
  EXPECT_THAT(log, ContainsRegex("\nError: [^\n]+\n$"));
  EXPECT_THAT(log, Not(HasSubstr("Model loaded successfully")));
}

TEST(StartupWithModel, OccupiedAddressEndsTheSecondEngineAfterItsLoad) {
  ParletServer first;
  ASSERT_TRUE(first.ready());
  ParletProcess second(PARLET_EXECUTABLE, {"--addr", addr(first.port()), "--model", ParletServer::model_dir()});
  EXPECT_EQ(second.wait_exit(), 1);
  EXPECT_TRUE(second.wait_output_end());
  // The two lines are adjacent: the load finishes first, and the bind fails only after it.
  EXPECT_THAT(second.stderr_text(), HasSubstr("Model loaded successfully\nError: "));
  EXPECT_TRUE(accepts_connections(first.port())) << "the first engine keeps serving";
}

TEST(StartupWithModel, RestartOnAPortJustFreedSucceeds) {
  int port = free_loopback_port();
  {
    ParletProcess first(PARLET_EXECUTABLE, {"--addr", addr(port)});
    ASSERT_TRUE(wait_until_listening(port));
    // A connection still open when the process dies leaves the server's side of it in TIME_WAIT.
    int held = connect_loopback(port);
    ASSERT_GE(held, 0);
    // The process must die while the client socket is still open. The side that closes first is
    // the one that ends up in TIME_WAIT, so closing held before the kill would put that state on
    // the client and the restart would prove nothing.
    first.signal(SIGKILL);
    first.wait_exit();
    ::close(held);
  }
  ParletProcess second(PARLET_EXECUTABLE, {"--addr", addr(port)});
  EXPECT_TRUE(wait_until_listening(port)) << second.stderr_text();
}

}  // namespace
}  // namespace parlet::testing
