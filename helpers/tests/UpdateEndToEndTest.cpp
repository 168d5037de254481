// Update.app as a program on a private X display (Xvfb and openbox), driven with xdotool, with the hand-over file
// on its real name and the loopback maker server: an https "zipx" is downloaded, unpacked and its application
// started; a traversal archive ends with the unzip alert and nothing outside; Cancel quits without an alert; a plain
// http "zipx" gets the download alert without any request.

#include "Common/HandOverFile.h"

#include "support/MakerServer.h"
#include "support/TestApplication.h"
#include "support/TestArchives.h"

#include "XSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <string>

namespace halvo {
namespace {

using namespace std::chrono_literals;

using test::MakerServer;

const QString kHandOver = QStringLiteral("/tmp/halvoupdate-coms");
// Window names: the progress window carries the updater's title, alerts the program's name.
const std::string kProgressWindow = "^Sorvane Update$";
const std::string kAlertWindow = "^Update$";

class UpdateEndToEndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    test::makeApplication("helpers_update_e2e_test");
    test::archiveFolder();
  }

  void SetUp() override {
    ASSERT_TRUE(HandOverFile::remove(kHandOver));
    QDir().mkpath(tmp());
  }
  void TearDown() override {
    if (update_.state() != QProcess::NotRunning) {
      update_.kill();
      update_.waitForFinished();
    }
    (void)HandOverFile::remove(kHandOver);
  }

  QString tmp() const { return dir_.path() + QStringLiteral("/tmp"); }
  QString marker() const { return dir_.path() + QStringLiteral("/marker"); }
  QString log() const { return dir_.path() + QStringLiteral("/update.log"); }
  QByteArray logText() const {
    QFile file(log());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  void startUpdate(const QString& url) {
    ASSERT_TRUE(HandOverFile::write(kHandOver, (url + QStringLiteral("\nsecond line\n")).toUtf8()));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(x_.display()));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("HALVO_CA_FILE"), server_.caFile());
    env.insert(QStringLiteral("HALVO_TEST_MARKER"), marker());
    env.insert(QStringLiteral("TMPDIR"), tmp());
    update_.setProcessEnvironment(env);
    update_.setProgram(QStringLiteral(HALVO_TEST_UPDATE));
    update_.setStandardOutputFile(log());
    update_.setStandardErrorFile(log(), QIODevice::Append);
    update_.start();
    ASSERT_TRUE(update_.waitForStarted());
  }

  // The id of a visible window whose name matches, waiting up to 30 s; empty when none appeared.
  std::string waitForWindow(const std::string& name) {
    return x_.find_window("--onlyvisible --name '" + name + "'", 30s);
  }
  std::string findWindow(const std::string& name) {
    return trim(x_.run("xdotool search --onlyvisible --name '" + name + "' 2>/dev/null | head -1"));
  }
  void pressReturnIn(const std::string& window) { pressKeyIn(window, "Return"); }
  void pressKeyIn(const std::string& window, const std::string& key) {
    x_.run("xdotool windowactivate --sync " + window + " key --clearmodifiers " + key);
  }

  // The program's exit status once it ends by itself (within 30 s), or -1.
  int waitForExit() {
    if (!update_.waitForFinished(30000)) return -1;
    return update_.exitStatus() == QProcess::NormalExit ? update_.exitCode() : -1;
  }

  static std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

  sorvane::testkit::XSession x_;
  MakerServer server_;
  QTemporaryDir dir_;
  QProcess update_;
};

TEST_F(UpdateEndToEndTest, HttpsZipxStartsTheApplicationInsideAndQuits) {
  server_.script({{"path", "/Tool.zipx"}, {"file", test::archive("Tool.zipx")}});
  startUpdate(server_.url("/Tool.zipx", MakerServer::Https).toString());
  const std::string alert = waitForWindow(kAlertWindow);
  ASSERT_FALSE(alert.empty()) << logText().toStdString();
  EXPECT_FALSE(QFileInfo::exists(kHandOver));
  pressReturnIn(alert);
  EXPECT_EQ(waitForExit(), 0) << logText().toStdString();
  QElapsedTimer clock;
  clock.start();
  while (!QFileInfo::exists(marker()) && clock.elapsed() < 10000) QThread::msleep(20);
  ASSERT_TRUE(QFileInfo::exists(marker())) << "the application did not start";
  QFile started(marker());
  ASSERT_TRUE(started.open(QIODevice::ReadOnly));
  EXPECT_TRUE(started.readAll().startsWith(QFile::encodeName(tmp()))) << "started from outside the download folder";
}

TEST_F(UpdateEndToEndTest, TraversalArchiveShowsTheUnzipAlertAndWritesNothingOutside) {
  server_.script({{"path", "/Slip.zipx"}, {"file", test::archive("Slip.zipx")}});
  startUpdate(server_.url("/Slip.zipx", MakerServer::Https).toString());
  const std::string alert = waitForWindow(kAlertWindow);
  ASSERT_FALSE(alert.empty()) << logText().toStdString();
  EXPECT_TRUE(logText().contains("Entry name with \"..\": ../evil.txt")) << logText().toStdString();
  pressReturnIn(alert);
  EXPECT_EQ(waitForExit(), 0);
  EXPECT_FALSE(QFileInfo::exists(tmp() + QStringLiteral("/evil.txt")));
  EXPECT_FALSE(QFileInfo::exists(marker()));
}

TEST_F(UpdateEndToEndTest, CancelQuitsWithoutAnAlert) {
  server_.script({{"path", "/Tool.zipx"}, {"dribble", QJsonObject{{"count", 120}, {"interval", 0.5}, {"data", "x"}}}});
  startUpdate(server_.url("/Tool.zipx", MakerServer::Https).toString());
  const std::string progress = waitForWindow(kProgressWindow);
  ASSERT_FALSE(progress.empty()) << logText().toStdString();
  ASSERT_TRUE(server_.waitForRequest(1));
  pressReturnIn(progress);  // no default button: a stray Return does not stop the download
  EXPECT_FALSE(update_.waitForFinished(1000)) << "Return cancelled the download";
  pressKeyIn(progress, "space");  // Cancel, the one button, has the keyboard focus
  EXPECT_EQ(waitForExit(), 0) << "the program did not quit by itself: " << logText().toStdString();
  EXPECT_FALSE(QFileInfo::exists(marker()));
}

TEST_F(UpdateEndToEndTest, PlainHttpZipxShowsTheDownloadAlertWithoutARequest) {
  server_.script({{"path", "/Tool.zipx"}, {"file", test::archive("Tool.zipx")}});
  startUpdate(server_.url("/Tool.zipx").toString());
  const std::string alert = waitForWindow(kAlertWindow);
  ASSERT_FALSE(alert.empty()) << logText().toStdString();
  EXPECT_TRUE(findWindow(kProgressWindow).empty());
  pressReturnIn(alert);
  EXPECT_EQ(waitForExit(), 0);
  EXPECT_TRUE(logText().contains("Refused to download an application archive over plain http"));
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_FALSE(QFileInfo::exists(marker()));
}

}  // namespace
}  // namespace halvo
