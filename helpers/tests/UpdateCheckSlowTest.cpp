// An update server that stalls: its answer dribbles in for longer than the client waits (10 s), so the query ends
// as "no answer", which the client reports as status 0.

#include "Halvo/TKUpdateLib.h"

#include "support/MakerServer.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace halvo {
namespace {

TEST(UpdateServerStall, DribblingAnswerIsHttpStatusZero) {
  static int argc = 1;
  static char name[] = "helpers_update_check_slow_test";
  static char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  test::MakerServer server;
  server.script({{"path", "/update"},
                 {"method", "POST"},
                 {"status", 200},
                 {"dribble", QJsonObject{{"count", 15}, {"interval", 1.0}, {"data", "<"}}}});
  const QString url = server.url("/update", test::MakerServer::Https).toString();
  qputenv("HALVO_CA_FILE", server.caFile().toLocal8Bit());
  ASSERT_TRUE(test::MakerServer::requireLoopback(QUrl(url)));
  const auto update = TKUpdateLib::checkUpdate(url, "AB-1", "1.0.0", "S");
  ASSERT_FALSE(update);
  EXPECT_EQ(update.error().domain(), u"HalvoHTTPErrorDomain");
  EXPECT_EQ(update.error().code(), 0);
  EXPECT_EQ(update.error().message(), u"HTTP Response is not OK");
}

}  // namespace
}  // namespace halvo
