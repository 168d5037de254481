// The message window in-process (offscreen), with its pages served over https by the loopback maker server (its
// authority trusted through HALVO_CA_FILE): the bridge's end behaviours and their result file, application and
// download buttons, which pages, frames, documents and clicks the bridge serves, and the navigation rules. Result
// files are the real /tmp names (resource lock); applications are recording desktop entries in private XDG folders.
#include "Common/HandOverFile.h"
#include "HalvoHtmlView/AppDelegate.h"
#include "HalvoHtmlView/HalvoCustomWkWebView.h"
#include "HalvoHtmlView/HalvoHtmlViewOutputFile.h"
#include "HalvoHtmlView/HalvoHtmlWebViewController.h"
#include "HalvoHtmlView/HalvoHtmlWindowController.h"
#include "HalvoHtmlView/LocalizedText.h"
#include "HalvoHtmlView/PageBridge.h"
#include "htmlview/DesktopLaunchEnvironment.h"
#include "htmlview/WebTestSupport.h"
#include "support/MakerServer.h"

#include <QDesktopServices>
#include <QFile>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <unistd.h>

namespace halvo {
namespace {

using test::evaluate;
using test::waitUntil;

test::DesktopLaunchEnvironment* desktop = nullptr;

// Stands in for the desktop's opener of one URL scheme (QDesktopServices::setUrlHandler).
class SchemeOpener : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};
test::MakerServer* server = nullptr;

QString pageWithPorts(QString html) {
  return html.replace("@HTTP@", QString::number(server->port(test::MakerServer::Http)))
      .replace("@HTTPS@", QString::number(server->port(test::MakerServer::Https)))
      .replace("@HTTP2@", QString::number(server->port(test::MakerServer::SecondHttp)));
}

void servePage(const QString& path, const QString& html) {
  server->script({{"path", path},
                  {"status", 200},
                  {"headers", QJsonObject{{"Content-Type", "text/html; charset=utf-8"}}},
                  {"body", pageWithPorts(html)}});
}

const char* kMessagePage = R"HTML(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Maker message</title>
<style>body{margin:0} button,a{display:block;height:20px;margin:2px}</style></head><body>
<input type="checkbox" id="check" class="NoReviewCheck">
<button id="close" class="CloseButton">close</button>
<button id="abort" class="AbortButton">abort</button>
<button id="app" class="AppButton" bundleid="x.y" param='["--a","b"]' endBehavior="close">app</button>
<button id="appStays" class="AppButton" bundleid="x.y">app</button>
<button id="appOther" class="AppButton" bundleid="x.y" param='["o"]' endBehavior="later">app</button>
<button id="appBadParam" class="AppButton" bundleid="x.y" param="--a" endBehavior="close">app</button>
<button id="appPath" class="AppButton" bundleid="../x.y" endBehavior="close">app</button>
<button id="download" class="DownloadAppButton" reqUrl="https://127.0.0.1:@HTTPS@/Tool.zipx"
  endBehavior="close">download</button>
<button id="downloadElsewhere" class="DownloadAppButton" reqUrl="https://localhost:@HTTPS@/Tool.zipx"
  endBehavior="close">download</button>
<a id="blank" target="_blank" href="http://127.0.0.1:@HTTP@/blank-target">blank</a>
<a id="fileBlank" target="_blank" href="file:///etc/hostname">file</a>
<a id="elsewhere" href="https://localhost:@HTTPS@/message">elsewhere</a>
<a id="second" href="/second">second</a>
<a id="custom" href="x-sorvane-test://open?x=1">custom</a>
<a id="mail" href="mailto:someone@example.com">mail</a>
<iframe id="inner" src="/inner" width="300" height="60"></iframe>
</body></html>)HTML";

const char* kInnerPage = R"HTML(<!DOCTYPE html><html><body>
<button id="innerClose" class="CloseButton">close</button>
<button id="innerDownload" class="DownloadAppButton" reqUrl="https://127.0.0.1/x.zipx">download</button>
<a id="innerLink" href="http://127.0.0.1:@HTTP@/from-inner">link</a>
</body></html>)HTML";

const char* kPlainPage = R"HTML(<!DOCTYPE html><html><head><title>plain</title></head><body>
<button id="abort" class="AbortButton">abort</button></body></html>)HTML";

const char* kSecondPage = R"HTML(<!DOCTYPE html><html><head><title>second</title></head><body>
<button id="close" class="CloseButton">close</button></body></html>)HTML";

class MessageWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new test::MakerServer;
    qputenv("HALVO_CA_FILE", server->caFile().toLocal8Bit());
    servePage("/message", kMessagePage);
    servePage("/inner", kInnerPage);
    servePage("/plain", kPlainPage);
    servePage("/second", kSecondPage);
  }
  static void TearDownTestSuite() {
    qunsetenv("HALVO_CA_FILE");
    delete server;
    server = nullptr;
  }

  void SetUp() override {
    removeResult();
    QFile::remove(desktop->recordFile("x.y"));
  }
  void TearDown() override {
    windowController_.reset();
    removeResult();
  }
  static void removeResult() { ASSERT_TRUE(HandOverFile::remove(HalvoHtmlViewOutputFile::kOutputFilePath)); }

  // Shows the message window with the page at `path` of the server's https port and waits for it to load.
  bool open(const QString& path, test::MakerServer::Scheme scheme = test::MakerServer::Https) {
    return openAddress(server->url(path, scheme).toString());
  }
  bool openAddress(const QString& address) {
    windowController_ = std::make_unique<HalvoHtmlWindowController>(browser_, downloads_);
    content_ = windowController_->contentViewController();
    content_->htmlUrlStr = AppDelegate::addMessageIdToSource("m1", address);
    HalvoMessageElement element;
    element.width = 600;
    element.height = 800;
    element.potisionType = "center";
    element.setDisplayPotision(QSizeF(1440, 900));
    window_ = AppDelegate::setupWindowInfo(content_, element, QRect(0, 0, 1440, 900));
    windowController_->setWindow(window_);
    QSignalSpy loaded(page(), &QWebEnginePage::loadFinished);
    content_->loadPageWkWebView();
    if (!waitUntil([&] { return !loaded.isEmpty(); })) return false;
    return loaded.first().first().toBool();
  }

  QWebEnginePage* page() const { return content_->wkWebView()->page(); }
  PageBridge* bridge() const { return content_->findChild<PageBridge*>(); }

  // A click of the user, through the view's input pipeline.
  void click(const QString& id) { ASSERT_TRUE(test::userClick(content_->wkWebView(), id)); }
  // A click made by the page's own script, which the hooks do not trust.
  void scriptClick(const QString& id) {
    ASSERT_TRUE(evaluate(page(), QStringLiteral("document.getElementById('%1').click(); true").arg(id)));
  }
  // The user presses Return on the element: a trusted click that does not need the mouse.
  void keyboardClick(const QString& id) {
    ASSERT_TRUE(evaluate(page(), QStringLiteral("document.getElementById('%1').focus(); true").arg(id)));
    QWidget* view = content_->wkWebView();
    QTest::keyClick(view->focusProxy() ? view->focusProxy() : view, Qt::Key_Return);
  }
  // Clicks (as the user), then waits until the bridge has received `messages` more messages.
  void clickAndAwaitMessage(const QString& id, int messages = 1, bool keyboard = false) {
    QSignalSpy spy(bridge(), &PageBridge::scriptMessage);
    if (keyboard) {
      keyboardClick(id);
    } else {
      click(id);
    }
    ASSERT_TRUE(waitUntil([&] { return spy.size() >= messages; })) << id.toStdString();
  }
  bool waitForClose() { return waitUntil([&] { return !window_->isVisible(); }); }
  static HalvoHtmlViewResult result() { return HalvoHtmlViewOutputFile::loadHtmlViewResultFileAndDelete(false); }

  test::RecordingBrowser browser_;
  test::FakeDownloads downloads_;
  std::unique_ptr<HalvoHtmlWindowController> windowController_;
  HalvoHtmlWebViewController* content_ = nullptr;
  QWidget* window_ = nullptr;
};

TEST_F(MessageWindow, CloseWithTheBoxTickedWritesZeroAndOneAndClosesTheWindow) {
  ASSERT_TRUE(open("/message"));
  EXPECT_EQ(window_->windowTitle(), "Maker message");
  click("check");
  click("close");
  ASSERT_TRUE(waitForClose());
  EXPECT_EQ(result(), (HalvoHtmlViewResult{0, true}));
}

TEST_F(MessageWindow, AbortOnAPageWithoutCheckBoxWritesOneAndZero) {
  ASSERT_TRUE(open("/plain"));
  click("abort");
  ASSERT_TRUE(waitForClose());
  EXPECT_EQ(result(), (HalvoHtmlViewResult{1, false}));
}

TEST_F(MessageWindow, PageScriptsSeeNeitherTheChannelNorItsLibrary) {
  ASSERT_TRUE(open("/message"));
  EXPECT_EQ(evaluate(page(), "typeof qt + ',' + typeof QWebChannel"), QVariant("undefined,undefined"));
}

TEST_F(MessageWindow, InnerFramesAndButtonsAddedLaterAreNotHooked) {
  ASSERT_TRUE(open("/message"));
  ASSERT_TRUE(waitUntil([&] {
    return evaluate(page(), "!!document.getElementById('inner').contentDocument.getElementById('innerClose')") ==
           QVariant(true);
  }));
  ASSERT_TRUE(evaluate(page(),
                       "var b = document.createElement('button'); b.id = 'late'; b.className = 'CloseButton';"
                       "b.textContent = 'late'; document.body.insertBefore(b, document.body.firstChild); true"));
  // The user's clicks: on the buttons of the inner frame, and on the button added later.
  const QVariant inner = *evaluate(page(), "var r = document.getElementById('inner').getBoundingClientRect();"
                                           "[r.left, r.top]");
  const QPoint frame(qRound(inner.toList().value(0).toDouble()), qRound(inner.toList().value(1).toDouble()));
  QWidget* view = content_->wkWebView()->focusProxy() ? content_->wkWebView()->focusProxy() : content_->wkWebView();
  for (const char* id : {"innerClose", "innerDownload"}) {
    const auto at = evaluate(page(), QStringLiteral("var r = document.getElementById('inner').contentDocument"
                                                    ".getElementById('%1').getBoundingClientRect();"
                                                    "[r.left + r.width / 2, r.top + r.height / 2]")
                                         .arg(QLatin1StringView(id)));
    ASSERT_TRUE(at);
    QTest::mouseClick(view, Qt::LeftButton, {},
                      frame + QPoint(qRound(at->toList().value(0).toDouble()), qRound(at->toList().value(1).toDouble())));
  }
  click("late");
  // Messages arrive in order: once the main frame's download button has been served, the clicks above were not.
  clickAndAwaitMessage("download");
  ASSERT_EQ(downloads_.starts.size(), 1u);
  EXPECT_EQ(downloads_.starts[0].url, server->url("/Tool.zipx", test::MakerServer::Https).toString());
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(result().resultCode, HalvoHtmlViewResult::kResultNone);
}

TEST_F(MessageWindow, PageOfAnotherOriginReachedByALinkGetsNoService) {
  ASSERT_TRUE(open("/message"));
  QSignalSpy loaded(page(), &QWebEnginePage::loadFinished);
  click("elsewhere");
  ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }));
  ASSERT_EQ(page()->url().host(), "localhost");
  // The other origin's page carries the same buttons, and its hooks reach the bridge, which serves none of them.
  clickAndAwaitMessage("download");
  EXPECT_TRUE(downloads_.starts.empty());
  clickAndAwaitMessage("appStays");
  EXPECT_FALSE(QFile::exists(desktop->recordFile("x.y")));
}

struct AppCase {
  const char* button;
  std::optional<QStringList> recorded;  // no value: nothing starts, the alert appears
  bool closes;
};

class AppButton : public MessageWindow, public testing::WithParamInterface<AppCase> {};

TEST_P(AppButton, StartsTheApplicationAndAppliesItsEndBehavior) {
  const AppCase& c = GetParam();
  ASSERT_TRUE(open("/message"));
  QStringList alerts;
  QTimer dismiss;
  QObject::connect(&dismiss, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      alerts << box->informativeText();
      box->accept();
    }
  });
  dismiss.start(20);
  clickAndAwaitMessage(c.button);
  if (c.recorded) {
    const auto recorded = test::DesktopLaunchEnvironment::waitForRecord(desktop->recordFile("x.y"), c.recorded->size());
    ASSERT_TRUE(recorded);
    EXPECT_EQ(*recorded, *c.recorded);
    EXPECT_TRUE(alerts.isEmpty());
  } else {
    ASSERT_TRUE(waitUntil([&] { return !alerts.isEmpty(); }));
    EXPECT_EQ(alerts, QStringList{LocalizedText::text("HalvoStartupAppError")});
    EXPECT_FALSE(QFile::exists(desktop->recordFile("x.y")));
  }
  if (c.closes) {
    ASSERT_TRUE(waitForClose());
    EXPECT_EQ(result(), (HalvoHtmlViewResult{0, false}));
  } else {
    // Nothing after the launch is asynchronous: the window's fate is decided by now.
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(result().resultCode, HalvoHtmlViewResult::kResultNone);
  }
}

INSTANTIATE_TEST_SUITE_P(Buttons, AppButton,
                         testing::Values(AppCase{"app", QStringList{"--a", "b"}, true},
                                         AppCase{"appStays", QStringList{}, false},
                                         AppCase{"appOther", QStringList{"o"}, false},
                                         AppCase{"appBadParam", std::nullopt, false},
                                         AppCase{"appPath", std::nullopt, false}));

TEST_F(MessageWindow, DownloadKeepsTheWindowBusyUntilItsResult) {
  ASSERT_TRUE(open("/message"));
  click("check");
  clickAndAwaitMessage("download");
  ASSERT_EQ(downloads_.starts.size(), 1u);
  EXPECT_FALSE(LocalizedText::text("HalvoDownloadTitleLabel").isEmpty());  // the compiled-in table was read
  EXPECT_EQ(downloads_.starts[0].title, LocalizedText::text("HalvoDownloadTitleLabel"));
  EXPECT_EQ(downloads_.starts[0].message, LocalizedText::text("HalvoDownloadingLabel"));
  EXPECT_TRUE(content_->wkWebView()->testAttribute(Qt::WA_TransparentForMouseEvents));

  // The keyboard still reaches the page: its buttons are ignored until the download has ended.
  clickAndAwaitMessage("download", 1, true);
  clickAndAwaitMessage("close", 1, true);
  EXPECT_EQ(downloads_.starts.size(), 1u);

  downloads_.starts[0].finished(2);
  EXPECT_FALSE(content_->wkWebView()->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(window_->isVisible());
  EXPECT_EQ(result().resultCode, HalvoHtmlViewResult::kResultNone);

  clickAndAwaitMessage("download");
  ASSERT_EQ(downloads_.starts.size(), 2u);
  downloads_.starts[1].finished(0);
  ASSERT_TRUE(waitForClose());
  EXPECT_EQ(result(), (HalvoHtmlViewResult{0, true}));
}

TEST_F(MessageWindow, FailedDownloadLeavesTheWindowOpenAndUsable) {
  ASSERT_TRUE(open("/message"));
  clickAndAwaitMessage("download");
  ASSERT_EQ(downloads_.starts.size(), 1u);
  downloads_.starts[0].finished(1);
  EXPECT_FALSE(content_->wkWebView()->testAttribute(Qt::WA_TransparentForMouseEvents));
  click("abort");
  ASSERT_TRUE(waitForClose());
  EXPECT_EQ(result(), (HalvoHtmlViewResult{1, false}));
}

TEST_F(MessageWindow, LinkInAnInnerFrameGoesToTheBrowserAndThePageStays) {
  ASSERT_TRUE(open("/message"));
  const QUrl shown = page()->url();
  ASSERT_TRUE(waitUntil([&] {
    return evaluate(page(), "!!document.getElementById('inner').contentDocument.getElementById('innerLink')") ==
           QVariant(true);
  }));
  ASSERT_TRUE(evaluate(page(),
                       "document.getElementById('inner').contentDocument.getElementById('innerLink').click(); true"));
  ASSERT_TRUE(waitUntil([&] { return !browser_.opened.empty(); }));
  EXPECT_EQ(browser_.opened, std::vector<QUrl>{server->url("/from-inner")});
  EXPECT_EQ(page()->url(), shown);
  EXPECT_EQ(evaluate(page(), "document.getElementById('inner').contentWindow.location.pathname"), QVariant("/inner"));
}

TEST_F(MessageWindow, OnlyAUserClickedTargetLinkWithAWebAddressGoesToTheBrowser) {
  ASSERT_TRUE(open("/message"));
  ASSERT_TRUE(evaluate(page(), QStringLiteral("window.open('%1'); true").arg(server->url("/by-script").toString())));
  ASSERT_TRUE(test::userClick(content_->wkWebView(), "fileBlank"));
  ASSERT_TRUE(test::userClick(content_->wkWebView(), "blank"));
  ASSERT_TRUE(waitUntil([&] { return !browser_.opened.empty(); }));
  EXPECT_EQ(browser_.opened, std::vector<QUrl>{server->url("/blank-target")});
  EXPECT_EQ(page()->url().path(), "/message");
}

TEST_F(MessageWindow, MainFrameLinkNavigatesInPlace) {
  ASSERT_TRUE(open("/message"));
  QSignalSpy loaded(page(), &QWebEnginePage::loadFinished);
  click("second");
  ASSERT_TRUE(waitUntil([&] { return !loaded.isEmpty(); }));
  EXPECT_EQ(page()->url().path(), "/second");
  EXPECT_EQ(window_->windowTitle(), "second");
  EXPECT_TRUE(browser_.opened.empty());
  // The same origin: the bridge serves its buttons.
  click("close");
  ASSERT_TRUE(waitForClose());
  EXPECT_EQ(result(), (HalvoHtmlViewResult{0, false}));
}

TEST_F(MessageWindow, ScriptPanelsAreNotShown) {
  ASSERT_TRUE(open("/message"));
  EXPECT_EQ(evaluate(page(), "alert('a'); var c = confirm('b'); var p = prompt('c', 'd'); [c, p].join(',')"),
            QVariant("false,"));
}

TEST_F(MessageWindow, HttpsPageSignedByAnUnknownAuthorityDoesNotLoad) {
  const size_t before = server->requests().size();
  qunsetenv("HALVO_CA_FILE");
  const bool loaded = open("/plain");
  qputenv("HALVO_CA_FILE", server->caFile().toLocal8Bit());
  EXPECT_FALSE(loaded);
  const auto requests = server->requests();
  for (size_t i = before; i < requests.size(); ++i) {
    EXPECT_NE(requests[i].value("path").toString(), "/plain") << "the page was fetched over an unchecked connection";
  }
}

// --- what the bridge refuses ----------------------------------------------------------------------------------------

// A plain http page may be anyone's and a file: page has no origin: their buttons reach the bridge, which serves none.
TEST_F(MessageWindow, BridgeServesNoPlainHttpOrFilePage) {
  QTemporaryDir dir;
  QFile file(dir.filePath("message.html"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(pageWithPorts(QString::fromUtf8(kMessagePage)).toUtf8());
  file.close();
  for (const QString& address : {server->url("/message", test::MakerServer::Http).toString(),
                                 QUrl::fromLocalFile(file.fileName()).toString()}) {
    SCOPED_TRACE(address.toStdString());
    ASSERT_TRUE(openAddress(address));
    clickAndAwaitMessage("app");
    clickAndAwaitMessage("download");
    clickAndAwaitMessage("close");
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(downloads_.starts.empty());
    EXPECT_FALSE(QFile::exists(desktop->recordFile("x.y")));
    EXPECT_EQ(result().resultCode, HalvoHtmlViewResult::kResultNone);
  }
}

// The sender is the document that posted, as its hook read it, not whatever the view shows when the message arrives.
TEST_F(MessageWindow, AMessageStampedByAForeignDocumentIsRefused) {
  ASSERT_TRUE(open("/message"));
  const QUrl own = page()->url();
  for (const QString& sender : {QStringLiteral("https://localhost:%1/message").arg(server->port(test::MakerServer::Https)),
                                QStringLiteral("http://127.0.0.1:%1/message").arg(server->port(test::MakerServer::Https)),
                                QStringLiteral("https://127.0.0.1:1/message"), QStringLiteral("file:///tmp/message.html"),
                                QString()}) {
    SCOPED_TRACE(sender.toStdString());
    bridge()->postMessage("CloseButton", QString(), sender);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(result().resultCode, HalvoHtmlViewResult::kResultNone);
  }
  bridge()->postMessage("CloseButton", QString(), own.toString());
  ASSERT_TRUE(waitForClose()) << "the page's own document is served";
  EXPECT_EQ(result().resultCode, 0);
}

TEST_F(MessageWindow, ClicksMadeByThePageScriptAreIgnored) {
  ASSERT_TRUE(open("/message"));
  scriptClick("app");       // would start x.y with "--a" "b" and close the window
  scriptClick("download");  // would start a download
  clickAndAwaitMessage("appStays");
  const auto recorded = test::DesktopLaunchEnvironment::waitForRecord(desktop->recordFile("x.y"), 0);
  ASSERT_TRUE(recorded);
  EXPECT_EQ(*recorded, QStringList{}) << "only the user's click started the application, without arguments";
  EXPECT_TRUE(downloads_.starts.empty());
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(MessageWindow, AnApplicationDownloadFromAnotherHostIsRefused) {
  ASSERT_TRUE(open("/message"));
  clickAndAwaitMessage("downloadElsewhere");
  EXPECT_TRUE(downloads_.starts.empty());
  EXPECT_FALSE(content_->wkWebView()->testAttribute(Qt::WA_TransparentForMouseEvents));
  clickAndAwaitMessage("download");
  EXPECT_EQ(downloads_.starts.size(), 1u);
}

// An address of an unknown scheme never reaches the desktop's opener; mailto goes to the default browser's rule.
TEST_F(MessageWindow, UnknownSchemeLinkGoesNowhereAndMailGoesToTheBrowser) {
  SchemeOpener opener;
  QDesktopServices::setUrlHandler("x-sorvane-test", &opener, "open");
  QDesktopServices::setUrlHandler("mailto", &opener, "open");
  const bool opened = open("/message");
  if (opened) {
    click("custom");
    click("mail");
  }
  const bool browsed = waitUntil([&] { return !browser_.opened.empty(); });
  QDesktopServices::unsetUrlHandler("x-sorvane-test");
  QDesktopServices::unsetUrlHandler("mailto");
  ASSERT_TRUE(opened);
  ASSERT_TRUE(browsed);
  EXPECT_EQ(browser_.opened, std::vector<QUrl>{QUrl("mailto:someone@example.com")});
  EXPECT_TRUE(opener.opened.empty()) << opener.opened.front().toString().toStdString();
  EXPECT_EQ(page()->url().path(), "/message");
}

TEST(Startup, ResultOfAnEarlierRunIsRemovedFirst) {
  ASSERT_TRUE(HalvoHtmlViewOutputFile::saveHtmlViewResultFile(0, true));
  test::RecordingBrowser browser;
  test::FakeDownloads downloads;
  AppDelegate delegate({"/x/HalvoHtmlView", "only", "two"}, browser, downloads);
  EXPECT_FALSE(delegate.applicationDidFinishLaunching());
  EXPECT_FALSE(QFile::exists(HalvoHtmlViewOutputFile::kOutputFilePath));
  EXPECT_EQ(delegate.htmlWindow(), nullptr);
}

}  // namespace
}  // namespace halvo

#include "HtmlViewBridgeTest.moc"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (::geteuid() == 0) qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
  halvo::desktop = new halvo::test::DesktopLaunchEnvironment;
  halvo::desktop->addEntry("x.y", "@RECORD@");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  delete halvo::desktop;
  return status;
}
