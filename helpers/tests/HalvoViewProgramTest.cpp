// The update prompt program end to end: a copy of HalvoView.app under Xvfb with openbox, started by the update
// check client inside a small caller program copied next to it, against the loopback update server. Keys come from
// xdotool; the window manager closes the window with Alt+F4.

#include "Halvo/HalvoViewOutputFile.h"
#include "Halvo/TKUpdateLib.h"

#include "support/MakerServer.h"
#include "support/TestApplication.h"
#include "support/TestFiles.h"

#include "XSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <set>

namespace halvo {
namespace {

using namespace std::chrono_literals;

namespace fs = std::filesystem;
using test::MakerServer;
using test::readFile;
using test::writeFile;
using test::xmlPlist;

constexpr int kProcessTimeoutMs = 60000;

// The process and everything it started, children first, by pid.
void stopTree(pid_t pid) {
  const std::string list = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children";
  QFile children(QString::fromStdString(list));
  if (children.open(QIODevice::ReadOnly)) {
    for (const QByteArray& child : children.readAll().split(' ')) {
      if (!child.trimmed().isEmpty()) stopTree(static_cast<pid_t>(child.trimmed().toInt()));
    }
  }
  ::kill(pid, SIGKILL);
}

// Records which files of a folder are opened while it lives.
class OpenWatch {
 public:
  explicit OpenWatch(const QString& folder) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(fd_, folder.toLocal8Bit().constData(), IN_OPEN);
  }
  ~OpenWatch() { ::close(fd_); }
  std::set<std::string> opened() {
    alignas(inotify_event) char buffer[8192];
    ssize_t n;
    while ((n = ::read(fd_, buffer, sizeof buffer)) > 0) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if (event->len) opened_.insert(event->name);
        p += sizeof(inotify_event) + event->len;
      }
    }
    return opened_;
  }

 private:
  int fd_ = -1;
  std::set<std::string> opened_;
};

class PromptProgram : public ::testing::Test {
 protected:
  static inline const QString kTitle = QStringLiteral("Software Update");
  static inline const QByteArray kQueryStem = "ProductCode=AB%2D1&Suite=Tarn Suite&DisplayVersion=1%2E0%2E0&ScanMode=";
  // The page's address as the page view sends it: the same query, with percent-encoded unreserved characters
  // decoded and the space encoded, as URLs are normalised.
  static inline const QString kPageQuery =
      QStringLiteral("ProductCode=AB-1&Suite=Tarn%20Suite&DisplayVersion=1.0.0&ScanMode=0");
  static inline const QString kDownload = QStringLiteral("https://127.0.0.1/dl/Tarn-2.0.zip");

  static void SetUpTestSuite() {
    test::makeApplication("helpers_halvoview_program_test");
  }

  void SetUp() override {
    fs::copy(HALVO_TEST_HALVOVIEW_BUNDLE, dir_.filePath("HalvoView.app").toStdString(), fs::copy_options::recursive);
    tool_ = dir_.filePath("UpdateCheckProbe");
    fs::copy_file(HALVO_TEST_UPDATE_PROBE, tool_.toStdString());
    const QString url = server_.url("/update", MakerServer::Https).toString();
    ASSERT_TRUE(MakerServer::requireLoopback(QUrl(url)));
    writeFile(dir_.filePath("HalvoDAT.plist"), xmlPlist("<key>UpdateServerUrl</key><string>" + url.toUtf8() +
                                                        "</string><key>AppID</key><string>com.tarnwick.tarn</string>"));
    writeFile(dir_.filePath("ProductInfo.plist"),
              xmlPlist("<key>Suite</key><string>Tarn Suite</string><key>ProductCode</key><string>AB-1</string>"
                       "<key>DisplayVersion</key><string>1.0.0</string>"));
    HalvoViewOutputFile::removeAnswerFiles();
  }

  void TearDown() override {
    if (process_.state() != QProcess::NotRunning) {
      stopTree(static_cast<pid_t>(process_.processId()));
      process_.waitForFinished(5000);
    }
    HalvoViewOutputFile::removeAnswerFiles();
  }

  void answer(int scanMode, QJsonObject reply) {
    reply["path"] = "/update";
    reply["method"] = "POST";
    reply["expect_body"] = QString::fromUtf8(kQueryStem + QByteArray::number(scanMode));
    server_.script(reply);
  }
  void serveNewerVersion(bool withPage) {
    answer(1, {{"status", 200}, {"body", "<root><Boolean>1</Boolean></root>"}});
    answer(0, withPage ? QJsonObject{{"status", 200}, {"body", "yes"}} : QJsonObject{{"status", 404}});
    answer(2, {{"status", 200}, {"body", "<root><String>" + kDownload + "</String></root>"}});
    server_.script({{"path", "/update"},
                    {"method", "GET"},
                    {"expect_query", kPageQuery},
                    {"status", 200},
                    {"headers", QJsonObject{{"Content-Type", "text/html; charset=utf-8"}}},
                    {"body", "<html><body><h1>Tarn 2.0</h1><a href=\"?more\">More</a></body></html>"}});
  }

  void start(const QStringList& arguments) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Qt WebEngine refuses to run as root with its sandbox on; the product itself sets neither variable.
    if (::geteuid() == 0) env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
    env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking");
    env.insert("DISPLAY", QString::fromStdString(x_.display()));
    env.insert("HALVO_CA_FILE", server_.caFile());
    env.remove("QT_QPA_PLATFORM");
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start(tool_, arguments);
    ASSERT_TRUE(process_.waitForStarted(10000));
  }
  QJsonObject finish() {
    EXPECT_TRUE(process_.waitForFinished(kProcessTimeoutMs)) << "the caller did not return";
    const QByteArray out = process_.readAllStandardOutput().trimmed();
    const QByteArray log = process_.readAllStandardError();
    const QJsonObject result = QJsonDocument::fromJson(out.split('\n').last()).object();
    EXPECT_FALSE(result.isEmpty()) << out.toStdString() << "\n" << log.toStdString();
    if (qEnvironmentVariableIsSet("HALVO_TEST_SHOW_LOG")) std::fputs((out + "\n" + log).constData(), stderr);
    return result;
  }

  // The prompt's window id once it is visible.
  std::string promptWindow() {
    std::string id = x_.find_window("--onlyvisible --name '^" + kTitle.toStdString() + "$'", 60s);
    EXPECT_FALSE(id.empty()) << "no prompt window";
    return id;
  }
  // Brings the window forward as a user would and types into it once the window manager reports it active (asked
  // again every second: on a loaded machine an activation can be lost while the window is still being mapped).
  void pressKeys(const std::string& window, const std::string& keys) {
    for (int i = 0; i < 100; ++i) {
      if (i % 20 == 0) x_.run("timeout 5 xdotool windowactivate " + window + " 2>/dev/null");
      std::string active = x_.run("timeout 5 xdotool getactivewindow 2>/dev/null");
      active.erase(active.find_last_not_of('\n') + 1);
      if (active == window) break;
      QThread::msleep(50);
    }
    x_.run("xdotool key " + keys);
  }
  bool waitForPageRequest() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const QJsonObject& r : server_.requests()) {
        if (r.value("method").toString() == u"GET") return true;
      }
      QThread::msleep(50);
    }
    return false;
  }
  // The requests of this method, once at least `atLeast` have arrived (or after 10 s).
  std::vector<QJsonObject> requests(const QString& method, size_t atLeast = 0) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      std::vector<QJsonObject> found;
      for (const QJsonObject& r : server_.requests()) {
        if (r.value("method").toString() == method) found.push_back(r);
      }
      if (found.size() >= atLeast || std::chrono::steady_clock::now() > deadline) return found;
      QThread::msleep(20);
    }
  }
  static QByteArray body(const QJsonObject& request) {
    return QByteArray::fromBase64(request.value("body_b64").toString().toLatin1());
  }

  QTemporaryDir dir_;
  QString tool_;
  MakerServer server_;
  sorvane::testkit::XSession x_;
  QProcess process_;
};

TEST_F(PromptProgram, NewerVersionWithPageAndReturnGivesTheDownloadAddress) {
  serveNewerVersion(true);
  start({"check"});
  ASSERT_TRUE(waitForPageRequest()) << "the information page was never requested";
  const auto page = requests("GET");
  EXPECT_EQ(page.front().value("raw_query").toString(), kPageQuery);
  pressKeys(promptWindow(), "Return");
  const QJsonObject result = finish();
  EXPECT_EQ(result.value("updateUrl").toString(), kDownload);
  EXPECT_TRUE(result.value("error").isNull());
  const auto posts = requests("POST", 3);
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(body(posts[0]), kQueryStem + "1");
  EXPECT_EQ(body(posts[1]), kQueryStem + "0");
  EXPECT_EQ(body(posts[2]), kQueryStem + "2");
}

// The prompt opens behind the other windows without the keyboard: a Return typed before the user has brought it
// forward does not answer "Update"; once brought forward it answers as the user chooses.
TEST_F(PromptProgram, AStrayReturnDoesNotAnswerThePromptBehindOtherWindows) {
  serveNewerVersion(false);
  start({"check"});
  const std::string window = promptWindow();
  x_.run("xdotool key Return");
  pressKeys(window, "Escape");  // brought forward, and cancelled
  const QJsonObject result = finish();
  EXPECT_TRUE(result.value("updateUrl").isNull()) << "the stray Return answered Update";
  EXPECT_TRUE(result.value("error").isNull());
}

TEST_F(PromptProgram, CancelGivesNoAddressAndNoError) {
  serveNewerVersion(false);  // the window without a page
  start({"check"});
  pressKeys(promptWindow(), "Escape");
  const QJsonObject result = finish();
  EXPECT_TRUE(result.value("updateUrl").isNull());
  EXPECT_TRUE(result.value("error").isNull());
  EXPECT_EQ(requests("POST").size(), 2u);  // no address asked for
}

TEST_F(PromptProgram, WindowClosedByTheWindowManagerEndsThePromptWithoutAnAnswer) {
  serveNewerVersion(true);
  start({"check"});
  ASSERT_TRUE(waitForPageRequest());
  pressKeys(promptWindow(), "alt+F4");
  const QJsonObject result = finish();
  EXPECT_TRUE(result.value("updateUrl").isNull());
  EXPECT_TRUE(result.value("error").isNull());
  EXPECT_EQ(requests("POST").size(), 2u);
}

TEST_F(PromptProgram, MissingBundleIsModuleNotFoundAndLeavesTheAnswerFiles) {
  fs::remove_all(dir_.filePath("HalvoView.app").toStdString());
  ASSERT_TRUE(HalvoViewOutputFile::saveOutputFile("10"));
  ASSERT_TRUE(HalvoViewOutputFile::saveErrorFile("before"));
  serveNewerVersion(true);
  start({"check"});
  const QJsonObject result = finish();
  EXPECT_TRUE(result.value("updateUrl").isNull());
  EXPECT_EQ(result.value("error").toObject().value("message").toString(), u"Module not found");
  EXPECT_EQ(readFile(HalvoViewOutputFile::kOutputPath), "10");
  EXPECT_EQ(readFile(HalvoViewOutputFile::kErrorPath), "before");
}

TEST_F(PromptProgram, OnlyThePageWindowReadsTheSettingsAndProductFiles) {
  serveNewerVersion(true);
  {
    // Extra elements after the window name change nothing.
    OpenWatch watch(dir_.path());
    start({"show", "LocalUpdateWindow,x,y"});
    ASSERT_TRUE(waitForPageRequest());
    pressKeys(promptWindow(), "Return");
    const QJsonObject result = finish();
    EXPECT_EQ(result.value("normalOutput").toString(), u"10");
    const auto opened = watch.opened();
    EXPECT_TRUE(opened.count("HalvoDAT.plist"));
    EXPECT_TRUE(opened.count("ProductInfo.plist"));
  }
  const size_t pages = requests("GET").size();
  OpenWatch watch(dir_.path());
  start({"show", "SimpleLocalUpdateWindow"});
  pressKeys(promptWindow(), "Escape");
  const QJsonObject result = finish();
  EXPECT_EQ(result.value("normalOutput").toString(), u"2");
  const auto opened = watch.opened();
  EXPECT_FALSE(opened.count("HalvoDAT.plist"));
  EXPECT_FALSE(opened.count("Halvo.DAT"));
  EXPECT_FALSE(opened.count("ProductInfo.plist"));
  EXPECT_EQ(requests("GET").size(), pages);
}

}  // namespace
}  // namespace halvo
