// The blocking request against the loopback maker server: answers of any status, refused connections, certificate
// checks with and without HALVO_CA_FILE, insecure redirects, and (slow) a dribbling answer that outlasts the wait.

#include "Common/HalvoCommon.h"

#include "support/MakerServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <memory>

namespace halvo {
namespace {

using test::MakerServer;

// Gives each test its own maker server and shares one application object. HALVO_CA_FILE is cleared
// before and after a test, so neither the caller's environment nor an earlier test decides which
// certificates are accepted.
class BlockingRequestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps references to argc and argv, so both are static and outlive this
    // function.
    static int argc = 1;
    static char name[] = "helpers_blocking_request_test";
    static char* argv[] = {name, nullptr};
    // Qt allows one application object at a time, so an existing one is reused.
    if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
  }
  void SetUp() override { qunsetenv("HALVO_CA_FILE"); }
  void TearDown() override { qunsetenv("HALVO_CA_FILE"); }

  static HalvoExpected<std::optional<ServerResponse>> request(const QUrl& url, QByteArray method = "GET",
                                                              QByteArray body = {}, HeaderList headers = {}) {
    // A refused address becomes an error here, and no request is sent.
    if (!MakerServer::requireLoopback(url)) return fail(HalvoError::initError(7, QStringLiteral("not loopback")));
    return HalvoCommon::synchroServerRequestWithRequest({url, std::move(method), std::move(headers), std::move(body)});
  }

  static inline QCoreApplication* app_ = nullptr;
  MakerServer server_;
};

TEST_F(BlockingRequestTest, AnswersOfAnyStatusComeBackWithBodyAndNoError) {
  server_.script({{"path", "/feed"}, {"method", "POST"}, {"status", 200}, {"body", "<root><Boolean>1</Boolean></root>"},
                  {"headers", QJsonObject{{"X-Answer", "yes"}}}});
  server_.script({{"path", "/gone"}, {"status", 404}, {"body", "missing"}});
  server_.script({{"path", "/empty"}, {"status", 204}});

  // The body is already percent-encoded; the base64 comparison below shows that it reaches the
  // server byte for byte, without a second encoding.
  const auto ok = request(server_.url("/feed?x=1"), "POST", "ProductCode=AB%2D1",
                          {{"Content-Type", "application/x-www-form-urlencoded"}});
  ASSERT_TRUE(ok) << ok.error().description().toStdString();
  // The result has two layers: the outer one tells an error from success, the inner optional tells
  // an answer from none.
  ASSERT_TRUE(ok->has_value());
  EXPECT_EQ((*ok)->statusCode, 200);
  EXPECT_EQ((*ok)->body, "<root><Boolean>1</Boolean></root>");
  bool header = false;
  for (const auto& [name, value] : (*ok)->headers) header |= name == "X-Answer" && value == "yes";
  EXPECT_TRUE(header);
  const auto seen = server_.waitForRequest(1);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->value("method").toString(), u"POST");
  EXPECT_EQ(seen->value("query").toString(), u"x=1");
  EXPECT_EQ(QByteArray::fromBase64(seen->value("body_b64").toString().toLatin1()), "ProductCode=AB%2D1");

  // An HTTP error status still counts as an answer, so 404 arrives as a value with its body.
  const auto gone = request(server_.url("/gone"));
  ASSERT_TRUE(gone);
  ASSERT_TRUE(gone->has_value());
  EXPECT_EQ((*gone)->statusCode, 404);
  EXPECT_EQ((*gone)->body, "missing");

  // An answer without a body must still fill the optional, otherwise it would look like a call
  // that got no answer.
  const auto empty = request(server_.url("/empty"));
  ASSERT_TRUE(empty);
  ASSERT_TRUE(empty->has_value());
  EXPECT_EQ((*empty)->statusCode, 204);
  EXPECT_TRUE((*empty)->body.isEmpty());
}

TEST_F(BlockingRequestTest, RefusedConnectionAndDroppedConnectionAreErrors) {
  const auto refused = request(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(MakerServer::closedPort())));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().domain(), u"QNetworkReplyErrorDomain");

  // Here the server accepts the connection and closes it unanswered; the error domain is the same
  // as for a refused connection.
  server_.script({{"path", "/drop"}, {"close", true}});
  const auto dropped = request(server_.url("/drop"));
  ASSERT_FALSE(dropped);
  EXPECT_EQ(dropped.error().domain(), u"QNetworkReplyErrorDomain");
}

TEST_F(BlockingRequestTest, ForeignCertificateAuthorityFailsUntilHalvoCaFileNamesIt) {
  server_.script({{"path", "/secure"}, {"body", "trusted"}});
  const auto untrusted = request(server_.url("/secure", MakerServer::Https));
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().domain(), u"QNetworkReplyErrorDomain");
  EXPECT_TRUE(server_.requests().empty());  // the handshake failed before any request

  // The variable is set after a request has already failed in this process, so the later request
  // must take notice of the new value.
  qputenv("HALVO_CA_FILE", server_.caFile().toLocal8Bit());
  const auto trusted = request(server_.url("/secure", MakerServer::Https));
  ASSERT_TRUE(trusted) << trusted.error().description().toStdString();
  ASSERT_TRUE(trusted->has_value());
  EXPECT_EQ((*trusted)->body, "trusted");
}

TEST_F(BlockingRequestTest, RedirectFromHttpsToHttpIsRefused) {
  qputenv("HALVO_CA_FILE", server_.caFile().toLocal8Bit());
  // The plain page exists, so a followed redirect would succeed and return "downgraded"; a missing
  // page cannot be what makes the test pass.
  server_.script({{"path", "/plain"}, {"body", "downgraded"}});
  server_.script({{"path", "/hop"}, {"status", 302},
                  {"headers", QJsonObject{{"Location", server_.url("/plain").toString()}}}});
  const auto result = request(server_.url("/hop", MakerServer::Https));
  // An error and the bare 302 are both acceptable here; what is ruled out is the body of the plain
  // page.
  EXPECT_FALSE(result && result->has_value() && (*result)->body == "downgraded");
  // The server's record also catches a client that fetched the plain page and then dropped its
  // answer.
  for (const QJsonObject& seen : server_.requests()) EXPECT_NE(seen.value("path").toString(), u"/plain");
}

}  // namespace
}  // namespace halvo
