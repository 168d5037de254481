// HalvoHtmlView.app as its caller starts it, in a private X session (Xvfb + openbox), clicked with xdotool: the
// result file and the program's end, the application button, target links through the real xdg-open to a recording
// browser entry, and the window's place on the screen. Pages come from the loopback maker server.
#include "Common/HandOverFile.h"
#include "HalvoHtmlView/HalvoHtmlViewOutputFile.h"
#include "htmlview/DesktopLaunchEnvironment.h"
#include "support/MakerServer.h"
#include "support/TestApplication.h"
#include "support/TestArchives.h"
#include "XSession.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPoint>

#include <gtest/gtest.h>

#include <optional>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <thread>

namespace halvo {
namespace {

using namespace std::chrono_literals;

// Elements at fixed places, so that clicks on a window at the screen's top-left corner hit them.
const char* kPage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>@TITLE@</title><style>
body { margin: 0 }
#check, button, a { position: absolute; left: 10px; width: 120px; height: 30px; margin: 0; display: block }
</style></head><body>
<input type="checkbox" id="check" class="NoReviewCheck" style="top: 10px">
<button class="CloseButton" style="top: 60px">close</button>
<button class="AbortButton" style="top: 110px">abort</button>
<button class="AppButton" bundleid="x.y" param='["--a","b"]' style="top: 160px">app</button>
<a target="_blank" href="http://127.0.0.1:@HTTP@/news?from=message" style="top: 210px">news</a>
<a href="/@TITLE@-next" style="top: 310px">next</a>
<button class="DownloadAppButton" reqUrl="https://127.0.0.1:@HTTPS@/Tool.zipx" endBehavior="close"
  style="top: 260px">download</button>
</body></html>)HTML";

// Each y is the element's top plus 15, half of its 30-pixel height: the close button at top 60
// gives 75, the next link at top 310 gives 325. An x of 70 is the middle of a 120-pixel box that
// starts at 10. Moving an element in kPage means moving its point here. kNext lies below 300, so a
// window has to be taller than that to show it.
const QPoint kCheck(25, 25), kClose(70, 75), kAbort(70, 125), kApp(70, 175), kLink(70, 225), kDownload(70, 275), kNext(70, 325);

// The desktop entries and the server are shared by the whole suite, while each test gets an X
// session and a program of its own. A test therefore removes a record it is going to wait for, and
// uses a page title that no other test uses.
class MessageWindowEndToEnd : public testing::Test {
 protected:
  // The entries and the browser setting must be in place before start() spawns the program, which
  // is handed the folder written here as its configuration home.
  static void SetUpTestSuite() {
    test::makeApplication("helpers_htmlview_e2e_test");
    test::archiveFolder();
    desktop_ = new test::DesktopLaunchEnvironment;
    // No field code here, so the page's parameters go after the command; the browser entry below
    // takes its single address through %u.
    desktop_->addEntry("x.y", "@RECORD@");
    desktop_->addEntry("recording-browser", "@RECORD@ %u");
    // Opening a file for writing does not create its folder.
    QDir().mkpath(desktop_->path("config"));
    QFile mimeapps(desktop_->path("config/mimeapps.list"));
    ASSERT_TRUE(mimeapps.open(QIODevice::WriteOnly));
    // Both schemes lead to the recording entry, so a link that leaves the window ends up as a
    // readable file instead of in a real browser.
    mimeapps.write("[Default Applications]\nx-scheme-handler/http=recording-browser.desktop\n"
                   "x-scheme-handler/https=recording-browser.desktop\n");
    server_ = new test::MakerServer;
  }
  static void TearDownTestSuite() {
    delete server_;
    delete desktop_;
  }

  void SetUp() override {
    // The result file has one fixed path, so a file left by an earlier run would be read as this
    // test's answer.
    ASSERT_TRUE(HandOverFile::remove(HalvoHtmlViewOutputFile::kOutputFilePath));
    // openbox reads its theme from the XDG data folders, which the private desktop entries replace: without one it
    // ends at once, and the windows go unframed. It starts with the system's folders; the program gets the private ones.
    const QByteArray privateDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    session_ = std::make_unique<sorvane::testkit::XSession>();
    qputenv("XDG_DATA_DIRS", privateDirs);
  }
  // The session goes before the file. Several tests never close the message window, and a file
  // removed while that program still has its display could be written again afterwards.
  void TearDown() override {
    session_.reset();
    ASSERT_TRUE(HandOverFile::remove(HalvoHtmlViewOutputFile::kOutputFilePath));
  }

  // Serves the page under a title of its own and starts the program on it; the window's X id once the page has
  // loaded (its title is then the page's).
  std::string start(const QString& title, const QString& position, const QString& width, const QString& height,
                    const std::string& hasTitle = "0") {
    // The title fills both the page's title and the address of its next link: "history-page" leads
    // to "/history-page-next", which a test has to script itself if it follows the link.
    QString html = QString::fromUtf8(kPage);
    html.replace("@TITLE@", title)
        .replace("@HTTP@", QString::number(server_->port(test::MakerServer::Http)))
        .replace("@HTTPS@", QString::number(server_->port(test::MakerServer::Https)));
    // Scripted before the program is spawned, so that its first request already finds the page.
    // The path is given without the query that the program adds for the message ID.
    server_->script({{"path", "/" + title},
                     {"headers", QJsonObject{{"Content-Type", "text/html; charset=utf-8"}}},
                     {"body", html}});
    // The page itself comes over https, so the program needs the server's CA file. The marker path
    // is where the downloaded application leaves its sign of life.
    std::vector<std::string> env{"XDG_CONFIG_HOME=" + desktop_->path("config").toStdString(),
                                 "HALVO_CA_FILE=" + server_->caFile().toStdString(),
                                 "HALVO_TEST_MARKER=" + desktop_->path("marker").toStdString()};
    // Chromium does not start as root with its sandbox on, which is the usual situation in a
    // container.
    if (::geteuid() == 0) env.push_back("QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox");
    // After the program come seven arguments in fixed order: message ID, page address, position,
    // animation, width, height, title bar. The space in the ID is deliberate, as it shows whether
    // the ID is encoded into the address.
    pid_ = session_->spawn({HALVO_TEST_HTMLVIEW, "msg 1", server_->url("/" + title, test::MakerServer::Https).toString().toStdString(),
                            position.toStdString(), "none", width.toStdString(), height.toStdString(), hasTitle},
                           env, "HalvoHtmlView");
    // Anchored at both ends, so that "history-page" does not match "history-page-next". The title
    // stands inside quotes and a pattern, so keep it to letters and hyphens. The result is empty
    // if no such window turns up within 30 seconds.
    return session_->find_window("--name '^" + title.toStdString() + "$'", 30s);
  }

  // The coordinates are the screen's. They agree with the page's only for a window at leftTop
  // without a title bar. The click is merely sent here; callers have to wait for its effect.
  void clickAt(QPoint p) {
    session_->run("xdotool mousemove " + std::to_string(p.x()) + " " + std::to_string(p.y()) + " click 1");
  }

  // Command output ends in a newline, which would spoil an exact comparison.
  static std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
  }

  // Gives the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS, or nothing if the
  // program is still running after 30 seconds. It needs start() to have set pid_.
  std::optional<int> waitExit() { return session_->waitExit(pid_, 30s); }

  static test::DesktopLaunchEnvironment* desktop_;
  static test::MakerServer* server_;
  std::unique_ptr<sorvane::testkit::XSession> session_;
  pid_t pid_ = -1;
};

test::DesktopLaunchEnvironment* MessageWindowEndToEnd::desktop_ = nullptr;
test::MakerServer* MessageWindowEndToEnd::server_ = nullptr;

TEST_F(MessageWindowEndToEnd, CloseWithTheBoxTickedAnswersAndEndsTheProgram) {
  ASSERT_FALSE(start("close-page", "leftTop", "400", "300").empty());
  const auto request = server_->waitForRequest(1);
  ASSERT_TRUE(request);
  // The server logs the query decoded.
  EXPECT_EQ(request->value("query").toString(), "id=msg 1");
  // The box has to be ticked first, since the close button ends the program and the answer carries
  // the state the box had by then.
  clickAt(kCheck);
  clickAt(kClose);
  const auto status = waitExit();
  ASSERT_TRUE(status);
  // The exit code means something only after a normal exit, so death by a signal fails here too.
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  // Read as raw JSON instead of through the loader, because the loader also accepts numbers and
  // booleans and would hide a change from the text values "0" and "1".
  QFile result(HalvoHtmlViewOutputFile::kOutputFilePath);
  ASSERT_TRUE(result.open(QIODevice::ReadOnly));
  EXPECT_EQ(QJsonDocument::fromJson(result.readAll()).object(),
            (QJsonObject{{"HalvoHtmlViewResultCode", "0"}, {"NoReviewCheck", "1"}}));
}

// The box stays unticked, so the answer is 1 with false. A missing file would load as 3, so a 1
// proves that the program wrote one.
TEST_F(MessageWindowEndToEnd, AbortAnswersOne) {
  ASSERT_FALSE(start("abort-page", "leftTop", "400", "300").empty());
  clickAt(kAbort);
  ASSERT_TRUE(waitExit());
  EXPECT_EQ(HalvoHtmlViewOutputFile::loadHtmlViewResultFileAndDelete(false), (HalvoHtmlViewResult{1, false}));
}

TEST_F(MessageWindowEndToEnd, AppButtonStartsTheEntryWithExactlyItsParameters) {
  // The record lives in the suite's shared folder; an old one would satisfy the wait below without
  // any click.
  QFile::remove(desktop_->recordFile("x.y"));
  ASSERT_FALSE(start("app-page", "leftTop", "400", "300").empty());
  clickAt(kApp);
  const auto recorded = test::DesktopLaunchEnvironment::waitForRecord(desktop_->recordFile("x.y"), 2);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(*recorded, (QStringList{"--a", "b"}));
}

TEST_F(MessageWindowEndToEnd, DownloadButtonStartsTheDownloadedApplicationAndClosesWithZero) {
  // Served next to the page: the button's reqUrl points at this path on the https port.
  server_->script({{"path", "/Tool.zipx"}, {"file", test::archive("Tool.zipx")}});
  QFile::remove(desktop_->path("marker"));
  ASSERT_FALSE(start("download-page", "leftTop", "400", "300").empty());
  clickAt(kCheck);
  clickAt(kDownload);
  // The download library's success alert carries the program's name.
  const std::string alert =
      session_->find_window("--onlyvisible --name '^HalvoHtmlView$'", 30s);
  ASSERT_FALSE(alert.empty());
  // The key goes to whichever window is active, so --sync waits for the activation to finish
  // before Return is sent. The message window bears the page's title, so the search above cannot
  // have picked it.
  session_->run("xdotool windowactivate --sync " + alert + " key --clearmodifiers Return");
  const auto status = waitExit();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  EXPECT_EQ(HalvoHtmlViewOutputFile::loadHtmlViewResultFileAndDelete(false), (HalvoHtmlViewResult{0, true}));
  // The application runs on its own and may write its marker after the program has ended, hence a
  // wait instead of a plain check for the file.
  EXPECT_TRUE(test::DesktopLaunchEnvironment::waitForRecord(desktop_->path("marker"), 1))
      << "the downloaded application did not start";
}

TEST_F(MessageWindowEndToEnd, TargetLinkOpensInTheDefaultBrowser) {
  const QString record = desktop_->recordFile("recording-browser");
  QFile::remove(record);
  ASSERT_FALSE(start("link-page", "leftTop", "400", "300").empty());
  clickAt(kLink);
  const auto recorded = test::DesktopLaunchEnvironment::waitForRecord(record, 1);
  ASSERT_TRUE(recorded);
  // One argument holding the whole address: the query has to come through xdg-open and %u unsplit.
  EXPECT_EQ(*recorded, QStringList{server_->url("/news?from=message").toString()});
}

TEST_F(MessageWindowEndToEnd, MouseBackButtonDoesNotNavigate) {
  // The second page has its own title, which lets the window's title tell which page is showing.
  server_->script({{"path", "/history-page-next"},
                   {"headers", QJsonObject{{"Content-Type", "text/html; charset=utf-8"}}},
                   {"body", "<html><head><title>history-page-next</title></head><body>next</body></html>"}});
  // 400 high instead of 300, because the next link is clicked at y 325.
  ASSERT_FALSE(start("history-page", "leftTop", "400", "400").empty());
  clickAt(kNext);
  const std::string window =
      session_->find_window("--name '^history-page-next$'", 30s);
  // The second page must have loaded before the back click; until then there is no history to go
  // back to and the test would prove nothing.
  ASSERT_FALSE(window.empty());
  // Button 8 is the back button in X. The point lies inside the 400 by 400 window.
  session_->run("xdotool mousemove 200 150 click 8");
  // Nothing announces that a navigation did not happen: give a back navigation (well under a second when it
  // happens) three seconds to show up in the title.
  EXPECT_TRUE(session_->find_window("--name '^history-page$'", 3s).empty());
  // The missing old title alone would also fit a window that had vanished, so the same window is
  // asked for its title.
  EXPECT_EQ(trim(session_->run("xdotool getwindowname " + window)), "history-page-next");
}

TEST_F(MessageWindowEndToEnd, RightTopWindowSitsAtTheScreensTopRightCorner) {
  const std::string window = start("place-page", "rightTop", "400", "300");
  ASSERT_FALSE(window.empty());
  const std::string geometry = session_->run("xdotool getwindowgeometry " + window);
  std::smatch m;
  // The minus sign is allowed so that a window off the screen is reported with its numbers instead
  // of as a failed match.
  ASSERT_TRUE(std::regex_search(geometry, m, std::regex("Position: (-?\\d+),(-?\\d+)"))) << geometry;
  // The screen is 1440 wide and the window 400, so its left edge belongs at 1440 - 400 = 1040.
  EXPECT_EQ(std::stoi(m[1]), 1040) << geometry;
  EXPECT_EQ(std::stoi(m[2]), 0) << geometry;
  ASSERT_TRUE(std::regex_search(geometry, m, std::regex("Geometry: (\\d+)x(\\d+)"))) << geometry;
  EXPECT_EQ(m[1], "400");
  EXPECT_EQ(m[2], "300");
}

// With a title bar the asked size is the whole window's, frame included: a bottom-placed one ends at the screen's
// bottom edge instead of running a title bar's height off it.
TEST_F(MessageWindowEndToEnd, ABottomWindowWithATitleBarFitsItsFrameOnTheScreen) {
  const std::string window = start("framed-page", "rightBottom", "400", "300", "YES");
  ASSERT_FALSE(window.empty());
  // _NET_FRAME_EXTENTS lists left, right, top, bottom in that order, and the members are filled in
  // the same order.
  struct Frame {
    int x = 0, y = 0, width = 0, height = 0;  // the client
    int left = 0, right = 0, top = 0, bottom = 0;
  };
  // Empty when any of the three patterns finds nothing, for example while the window manager has
  // not yet set the extents.
  auto frame = [&]() -> std::optional<Frame> {
    const std::string geometry = session_->run("xdotool getwindowgeometry " + window);
    const std::string extents = session_->run("xprop -id " + window + " _NET_FRAME_EXTENTS");
    std::smatch p, g, e;
    if (!std::regex_search(geometry, p, std::regex("Position: (-?\\d+),(-?\\d+)")) ||
        !std::regex_search(geometry, g, std::regex("Geometry: (\\d+)x(\\d+)")) ||
        !std::regex_search(extents, e, std::regex("= (\\d+), (\\d+), (\\d+), (\\d+)"))) {
      return std::nullopt;
    }
    return Frame{std::stoi(p[1]), std::stoi(p[2]), std::stoi(g[1]), std::stoi(g[2]),
                 std::stoi(e[1]), std::stoi(e[2]), std::stoi(e[3]), std::stoi(e[4])};
  };
  std::optional<Frame> f;
  // The window can be found by its title before the window manager has framed it and the final
  // size and place have settled, so the geometry is polled instead of read once.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  do {
    f = frame();
    // With a title bar of 20 and a bottom border of 4, the client would be 276 high at y 620: 276
    // + 20 + 4 = 300 and 620 + 276 + 4 = 900. The test for top > 0 matters, since a bare 300-pixel
    // window at y 600 fulfils both sums before it has a frame.
    if (f && f->top > 0 && f->height + f->top + f->bottom == 300 && f->y + f->height + f->bottom == 900 &&
        f->x + f->width + f->right == 1440) {
      break;
    }
    std::this_thread::sleep_for(50ms);
  } while (std::chrono::steady_clock::now() < deadline);
  // After a timeout f still holds the last reading, so the expectations below name the sum that is
  // off.
  ASSERT_TRUE(f) << "no frame extents: is the window manager running?";
  SCOPED_TRACE(testing::Message() << "client " << f->width << "x" << f->height << "+" << f->x << "+" << f->y << ", frame "
                                   << f->left << "," << f->right << "," << f->top << "," << f->bottom);
  EXPECT_GT(f->top, 0) << "no title bar";
  EXPECT_EQ(f->width + f->left + f->right, 400);
  EXPECT_EQ(f->height + f->top + f->bottom, 300);
  EXPECT_EQ(f->x + f->width + f->right, 1440);
  EXPECT_EQ(f->y + f->height + f->bottom, 900) << "the window runs off the screen's bottom edge";
}

}  // namespace
}  // namespace halvo
