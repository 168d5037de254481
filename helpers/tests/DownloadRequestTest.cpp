// HalvoDownloadRequest against the loopback maker server: the address as sent on the wire, what is saved for each
// answer, exactly one result, cancelling, certificates and https-only transfers; the file name of an address.

#include "HalvoDownload/HalvoDownloadRequest.h"
#include "HalvoDownload/HalvoDownloadUtil.h"

#include "support/MakerServer.h"
#include "support/ModalDriver.h"
#include "support/TestApplication.h"
#include "support/TestFiles.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProgressBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace halvo {
namespace {

using test::contents;
using test::MakerServer;
using test::waitUntil;

// Keeps each code in order of arrival, so a test can check the value and also that there was
// exactly one. The tests below expect 0 for a saved file, 1 for a failure and 2 for a cancelled
// transfer.
class Results : public HalvoDownloadRequestDelegate {
 public:
  void didFinishDownload(uint16_t resultCode) override { codes.push_back(resultCode); }
  std::vector<uint16_t> codes;
};

// Each test downloads from its own maker server into its own temporary folder, so leftovers in
// that folder can be blamed on the request under test.
class DownloadRequestTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt picks its platform plugin when the application is created, so this has to come first for
    // the progress bar to work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    test::makeApplication<QApplication>("helpers_download_request_test");
  }
  void SetUp() override { qunsetenv("HALVO_CA_FILE"); }
  void TearDown() override { qunsetenv("HALVO_CA_FILE"); }

  QString target(const QString& name = QStringLiteral("file.bin")) const { return dir_.path() + u'/' + name; }

  // Runs one request to its result; the codes the delegate heard, after the event queue has drained.
  std::vector<uint16_t> run(const QString& url, const QString& path, QProgressBar* bar = nullptr,
                            bool httpsOnly = false, std::optional<qint64> maxBytes = std::nullopt) {
    // Declared before the request and so destroyed after it, because the request is given a
    // pointer to this delegate.
    Results results;
    HalvoDownloadRequest request(url, path, bar, &results);
    request.setHttpsOnly(httpsOnly);
    if (maxBytes) request.setMaxBytes(*maxBytes);
    request.startDownload();
    EXPECT_TRUE(waitUntil([&] { return !results.codes.empty(); }));
    // The extra rounds give a wrongly repeated result the chance to arrive before the codes are
    // returned.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return results.codes;
  }

  // Nothing but the named files in the target folder (no temporary file left behind).
  QStringList folderNames() const {
    // Hidden entries are included, as a temporary file may have a dot name; sorting makes
    // comparisons with a fixed list possible.
    return QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
  }

  MakerServer server_;
  QTemporaryDir dir_;
};

struct Encoding {
  const char* given;  // path and query of the address text
  const char* sent;   // as it reaches the server
};

// Each address text becomes a test of its own, so the first request the server records belongs to
// that text.
class AddressEncoding : public DownloadRequestTest, public ::testing::WithParamInterface<Encoding> {};

TEST_P(AddressEncoding, IsSentPercentEncoded) {
  // The path is appended as text, since a QUrl could encode or normalise it before the request
  // under test sees it.
  const QString base = server_.url(QString()).toString();
  // The code is ignored, because no answer is scripted for these paths and the address received is
  // all that counts.
  run(base + QString::fromUtf8(GetParam().given), target());
  const auto seen = server_.waitForRequest(1);
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->value("raw_path").toString().toStdString(), GetParam().sent);
}

// The given text is taken as not yet encoded: a percent sign is escaped itself, so %20 is sent as
// %2520, and # becomes %23 instead of starting a fragment. The question mark still opens the
// query, in which = and & keep their meaning.
INSTANTIATE_TEST_SUITE_P(
    Texts, AddressEncoding,
    ::testing::Values(Encoding{"/files/Setup Tool.zip", "/files/Setup%20Tool.zip"},
                      Encoding{"/files/Setup%20Tool.zip", "/files/Setup%2520Tool.zip"},
                      Encoding{"/files/tool.zipx\r", "/files/tool.zipx%0D"},
                      Encoding{"/files/caf\xc3\xa9.pdf", "/files/caf%C3%A9.pdf"},
                      Encoding{"/files/a#b.pdf", "/files/a%23b.pdf"},
                      Encoding{"/get?name=a b&x=1", "/get?name=a%20b&x=1"}));

TEST_F(DownloadRequestTest, StatusOkSavesTheBodyAndFillsTheProgressBar) {
  const QByteArray body(3000000, 'z');
  // The source file lies in a separate folder, so folderNames finds nothing but the download.
  QTemporaryDir served;
  QFile file(served.path() + QStringLiteral("/f.bin"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(body);
  file.close();
  server_.script({{"path", "/f.bin"}, {"file", file.fileName()}});
  QProgressBar bar;
  EXPECT_EQ(run(server_.url("/f.bin").toString(), target(), &bar), std::vector<uint16_t>{0});
  EXPECT_EQ(contents(target()), body);
  // The bar runs on a fixed scale and not in bytes, so a finished transfer shows the same value
  // for a body of any size.
  EXPECT_EQ(bar.maximum(), HalvoDownloadRequest::kProgressMaximum);
  EXPECT_EQ(bar.value(), HalvoDownloadRequest::kProgressMaximum);
  EXPECT_EQ(folderNames(), QStringList{"file.bin"});
}

TEST_F(DownloadRequestTest, AnExistingFileIsReplaced) {
  QFile old(target());
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write("old version");
  old.close();
  server_.script({{"path", "/f.bin"}, {"body", "new version"}});
  EXPECT_EQ(run(server_.url("/f.bin").toString(), target()), std::vector<uint16_t>{0});
  EXPECT_EQ(contents(target()), "new version");
}

TEST_F(DownloadRequestTest, FailuresSaveNothing) {
  server_.script({{"path", "/gone"}, {"status", 404}, {"body", "not here"}});
  server_.script({{"path", "/dropped"}, {"close", true}});
  const QString closed = QStringLiteral("http://127.0.0.1:%1/f.bin").arg(MakerServer::closedPort());
  // The cases are an HTTP error, a dropped connection, a refused one, a foreign scheme and an
  // empty address. They share code 1, so a delegate cannot tell them apart.
  for (const QString& url : {server_.url("/gone").toString(), server_.url("/dropped").toString(), closed,
                             QStringLiteral("ftp://127.0.0.1/f.bin"), QString()}) {
    SCOPED_TRACE(url.toStdString());
    EXPECT_EQ(run(url, target()), std::vector<uint16_t>{1});
    EXPECT_TRUE(folderNames().isEmpty()) << folderNames().join(u' ').toStdString();
  }
  // The loop accepts just the two scripted paths, which shows that the other addresses failed
  // without reaching this server.
  for (const QJsonObject& seen : server_.requests()) {
    const QString path = seen.value("path").toString();
    EXPECT_TRUE(path == u"/gone" || path == u"/dropped") << "the empty or the ftp address reached the server";
  }
}

TEST_F(DownloadRequestTest, ABodyOverTheLimitFailsAndSavesNothing) {
  server_.script({{"path", "/announced"}, {"body", QString(2000, u'a')}});
  // No length announced: the body is counted as it arrives.
  server_.script({{"path", "/streamed"}, {"dribble", QJsonObject{{"count", 30}, {"interval", 0.01}, {"data", QString(100, u'b')}}}});
  server_.script({{"path", "/fits"}, {"body", QString(1000, u'c')}});
  // With a limit of 1000, the announced body of 2000 is too long from the start. The streamed one
  // brings 30 pieces of 100 bytes and passes the limit with the eleventh.
  for (const char* path : {"/announced", "/streamed"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(run(server_.url(path).toString(), target(), nullptr, false, 1000), std::vector<uint16_t>{1});
    EXPECT_TRUE(folderNames().isEmpty()) << folderNames().join(u' ').toStdString();
  }
  // A body of exactly 1000 bytes is accepted, so the limit itself is still allowed.
  EXPECT_EQ(run(server_.url("/fits").toString(), target(), nullptr, false, 1000), std::vector<uint16_t>{0});
  EXPECT_EQ(contents(target()).size(), 1000);
}

TEST_F(DownloadRequestTest, ATargetThatCannotBeReplacedFailsAndLeavesNoTemporaryFile) {
  server_.script({{"path", "/f.bin"}, {"body", "body"}});
  // A folder occupies the target name, so the body can be fetched but not put in place; the folder
  // must survive the attempt.
  ASSERT_TRUE(QDir().mkpath(target()));
  EXPECT_EQ(run(server_.url("/f.bin").toString(), target()), std::vector<uint16_t>{1});
  EXPECT_EQ(folderNames(), QStringList{"file.bin"});
  EXPECT_TRUE(QFileInfo(target()).isDir());
}

TEST_F(DownloadRequestTest, CancelDuringTheTransferReportsTwoOnce) {
  // Fifty bytes at half-second intervals take about 25 seconds, which leaves ample time to cancel
  // in mid-transfer.
  server_.script({{"path", "/slow"}, {"dribble", QJsonObject{{"count", 50}, {"interval", 0.5}, {"data", "x"}}}});
  Results results;
  HalvoDownloadRequest request(server_.url("/slow").toString(), target(), nullptr, &results);
  request.startDownload();
  ASSERT_TRUE(server_.waitForRequest(1));
  // Waits for the partial file to appear, so that the cancel has something to remove and the empty
  // folder below proves the clean-up.
  ASSERT_TRUE(waitUntil([&] { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden).size() == 1; }));
  request.cancelDownload();
  // The repeated cancel must not add a second code.
  request.cancelDownload();
  ASSERT_TRUE(waitUntil([&] { return !results.codes.empty(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(results.codes, std::vector<uint16_t>{2});
  EXPECT_TRUE(folderNames().isEmpty()) << folderNames().join(u' ').toStdString();
}

TEST_F(DownloadRequestTest, HttpsChecksCertificates) {
  server_.script({{"path", "/f.bin"}, {"body", "secure"}});
  const QString url = server_.url("/f.bin", MakerServer::Https).toString();
  EXPECT_EQ(run(url, target()), std::vector<uint16_t>{1}) << "a certificate of an unknown authority was accepted";
  qputenv("HALVO_CA_FILE", server_.caFile().toLocal8Bit());
  // The https-only setting is switched on here to show that it does not hinder a proper https
  // transfer.
  EXPECT_EQ(run(url, target(), nullptr, true), std::vector<uint16_t>{0});
  EXPECT_EQ(contents(target()), "secure");
}

TEST_F(DownloadRequestTest, HttpsOnlyRefusesPlainHttpAndRedirectsToIt) {
  // With the authority known, the https request gets as far as the redirect and does not already
  // fail on the certificate.
  qputenv("HALVO_CA_FILE", server_.caFile().toLocal8Bit());
  server_.script({{"path", "/tool.zipx"}, {"body", "code"}});
  server_.script({{"path", "/moved.zipx"},
                  {"status", 302},
                  {"headers", QJsonObject{{"Location", server_.url("/tool.zipx").toString()}}}});
  EXPECT_EQ(run(server_.url("/tool.zipx").toString(), target(), nullptr, true), std::vector<uint16_t>{1});
  EXPECT_TRUE(server_.requests().empty()) << "a plain http transfer started";
  EXPECT_EQ(run(server_.url("/moved.zipx", MakerServer::Https).toString(), target(), nullptr, true),
            std::vector<uint16_t>{1});
  // The request for the redirect itself may be recorded, but the plain target must not be.
  for (const QJsonObject& seen : server_.requests()) EXPECT_EQ(seen.value("scheme").toString(), u"https");
  EXPECT_TRUE(folderNames().isEmpty());
}

// One address with its expected file name; no name means that the address is rejected.
struct FileName {
  const char* url;
  std::optional<QString> name;
};

class DownloadFileName : public ::testing::TestWithParam<FileName> {};

TEST_P(DownloadFileName, IsOneDecodedComponent) {
  EXPECT_EQ(HalvoDownloadUtil::encordingFilePath(QString::fromUtf8(GetParam().url)), GetParam().name);
}

// An encoded slash turns into an underscore within one name, so it cannot lead into another
// folder. The query stays part of the name. An empty last component, "." and ".." fall back to
// "download", while a broken escape or bytes that are not UTF-8 give no name at all.
INSTANTIATE_TEST_SUITE_P(
    Addresses, DownloadFileName,
    ::testing::Values(FileName{"https://h/dl/Setup%20Tool.zipx", QStringLiteral("Setup Tool.zipx")},
                      FileName{"https://h/dl/get.pdf?v=2", QStringLiteral("get.pdf?v=2")},
                      FileName{"https://h/caf%C3%A9.pdf", QStringLiteral("caf\u00e9.pdf")},
                      FileName{"https://h/..%2F..%2Fetc%2Fx.zipx", QStringLiteral(".._.._etc_x.zipx")},
                      FileName{"https://h/a%00b.zip", QStringLiteral("a_b.zip")},
                      FileName{"https://h/dl/..", QStringLiteral("download")},
                      FileName{"https://h/dl/%2E", QStringLiteral("download")},
                      FileName{"https://h/dl/", QStringLiteral("download")},
                      FileName{"https://h/bad%zz.pdf", std::nullopt}, FileName{"https://h/cut%4", std::nullopt},
                      FileName{"https://h/latin%E9.pdf", std::nullopt}));

}  // namespace
}  // namespace halvo
