// A server that answers one byte every 2 s for 30 s never trips the 10 s idle time-out; the caller's wait of 10 s
// ends the call with no response and no error.

#include "Common/HalvoCommon.h"

#include "support/MakerServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace halvo {
namespace {

TEST(BlockingRequestSlow, DribblingAnswerReturnsAfterTheWaitWithNothing) {
  int argc = 1;
  char name[] = "helpers_blocking_request_slow_test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  test::MakerServer server;
  server.script({{"path", "/slow"}, {"dribble", QJsonObject{{"count", 15}, {"interval", 2.0}, {"data", "x"}}}});
  const QUrl url = server.url("/slow");
  ASSERT_TRUE(test::MakerServer::requireLoopback(url));

  QElapsedTimer timer;
  timer.start();
  const auto result = HalvoCommon::synchroServerRequestWithRequest({url, "GET", {}, {}});
  const qint64 elapsed = timer.elapsed();

  ASSERT_TRUE(result) << result.error().description().toStdString();  // no error
  EXPECT_FALSE(result->has_value());                                 // no response, no body
  EXPECT_GE(elapsed, 9500);  // the call waited for the answer...
  EXPECT_LT(elapsed, 25000);  // ...and did not wait for the whole 30 s of it
  EXPECT_TRUE(server.waitForRequest(1));
}

}  // namespace
}  // namespace halvo
