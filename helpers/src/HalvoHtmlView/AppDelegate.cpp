/*
 * Turns the command line into a message window and guards the program's end.
 * applicationDidFinishLaunching clears the old result, parses the arguments into an element, and
 * uses it to build the page address, the window and the optional fade-in. A framed window gets its
 * final geometry later, from a timer, since its borders are not known when it is shown. The
 * termination gate shares no state with the window: it looks only at the result file, which is why
 * it can be static.
 */
#include "HalvoHtmlView/AppDelegate.h"

#include "Common/HalvoText.h"
#include "HalvoHtmlView/HalvoHtmlViewOutputFile.h"
#include "HalvoHtmlView/HalvoHtmlWebViewController.h"
#include "HalvoHtmlView/HalvoHtmlWindowController.h"
#include "HalvoHtmlView/TextValue.h"
#include "HalvoLog/HalvoLog.h"

#include <QApplication>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSessionManager>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <memory>

namespace halvo {

// The browser and the download starter are kept by reference and handed on to the window
// controller, so both must outlive this object.
AppDelegate::AppDelegate(QStringList arguments, DefaultBrowser& browser, FileDownloadStarter& downloads)
    : arguments_(std::move(arguments)), browser_(browser), downloads_(downloads) {}

AppDelegate::~AppDelegate() = default;

QWidget* AppDelegate::htmlWindow() const { return windowController_ ? windowController_->window() : nullptr; }

// Arguments are checked before anything is created, so a false return leaves windowController_
// empty and htmlWindow() null.
bool AppDelegate::applicationDidFinishLaunching() {
  HLogDebug("START");
  // An answer left by an earlier run would be taken for this run's, by the gate and by the caller.
  if (const auto removed = HalvoHtmlViewOutputFile::deleteHtmlViewResultFile(); !removed) {
    HLogSystem(QStringLiteral("Earlier result not removed: %1").arg(removed.error().description()));
  }

  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect screenGeometry = screen ? screen->geometry() : QRect();
  const auto element = instantiateHalvoMessageElementFromArgs(arguments_, screenGeometry.size());
  if (!element) return false;

  windowController_ = std::make_unique<HalvoHtmlWindowController>(browser_, downloads_);
  HalvoHtmlWebViewController* content = windowController_->contentViewController();
  // Must be set before loadPageWkWebView, which takes no address as a parameter.
  content->htmlUrlStr = addMessageIdToSource(element->messageId, element->source);
  QWidget* window = setupWindowInfo(content, *element, screenGeometry);
  content->loadPageWkWebView();
  windowController_->setWindow(window);

  window->raise();
  window->activateWindow();
  if (element->animation == HalvoMessageElement::kAnimationFadeIn) fadeInWindow(window);
  HLogDebug("END");
  return true;
}

// Passing false leaves the file in place, so asking the gate does not use up the answer the caller
// is waiting for.
bool AppDelegate::applicationShouldTerminate() {
  const HalvoHtmlViewResult result = HalvoHtmlViewOutputFile::loadHtmlViewResultFileAndDelete(false);
  return result.resultCode != HalvoHtmlViewResult::kResultNone;
}

void AppDelegate::commitDataRequest(QSessionManager& manager) {
  if (applicationShouldTerminate()) return;
  // A session manager that allows no interaction cannot be held back, so in that case the quit
  // goes ahead even without a result.
  if (manager.allowsInteraction()) manager.cancel();
}

std::optional<HalvoMessageElement> AppDelegate::instantiateHalvoMessageElementFromArgs(const QStringList& arguments,
                                                                                        QSizeF mainScreen) {
  HLogDebug("START");
  // Eight counts the program path at index 0; the last one read is index 7. Further arguments are
  // ignored.
  if (arguments.size() < 8) {
    HLogSystem("Invalid arguments");
    return std::nullopt;
  }
  HalvoMessageElement element;
  element.messageId = arguments[1];
  element.source = arguments[2];
  element.potisionType = arguments[3];
  element.width = static_cast<float>(TextValue::leadingDouble(arguments[5]));
  element.height = static_cast<float>(TextValue::leadingDouble(arguments[6]));
  element.hasWindowTitle = TextValue::boolValue(QStringView(arguments[7]));
  // Gets only the screen size, so the fields read from the arguments are filled in first.
  element.setDisplayPotision(mainScreen);
  element.setAnimationType(arguments[4]);
  HLogDebug("END");
  return element;
}

QString AppDelegate::addMessageIdToSource(const QString& messageId, const QString& source) {
  HLogInfo(QStringLiteral("Start addMessageIdToSource:messageId=%1,source=%2").arg(messageId, source));
  const QString encoded = HalvoText::percentEncodeKeepingAlphanumerics(messageId);
  HLogDebug(QStringLiteral("messageId_encode=%1").arg(encoded));
  // Both values go into one arg() call on purpose: they may contain percent escapes, and a chained
  // second arg() could take such an escape for a place marker. With the id m42, page.html becomes
  // page.html?id=m42, and page.html?lang=en becomes page.html?lang=en&id=m42.
  const QString formatted = source.contains(u'?') ? QStringLiteral("%1&id=%2").arg(source, encoded)
                                                  : QStringLiteral("%1?id=%2").arg(source, encoded);
  HLogInfo(QStringLiteral("End addMessageIdToSource:formattedSource=%1").arg(formatted));
  return formatted;
}

QWidget* AppDelegate::setupWindowInfo(HalvoHtmlWebViewController* content, const HalvoMessageElement& element,
                                      const QRect& screen) {
  auto* window = new QWidget(nullptr, element.hasWindowTitle ? Qt::Window : Qt::Window | Qt::FramelessWindowHint);
  // The layout below makes the content a child of this window. Closing must therefore only hide
  // it; deletion would take the content along and leave dangling pointers to both.
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  auto* fill = new QVBoxLayout(window);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(content);
  window->resize(element.windowSize());
  window->move(element.topLeftOn(screen));
  window->show();
  // Without a title bar the client area is the whole window, so the size and place set above are
  // already final.
  if (element.hasWindowTitle) fitFrameOnceKnown(window, element.windowSize(), element.topLeftOn(screen));
  return window;
}

// The asked size and place are those of the whole window, title bar and borders included (the window manager's
// frame extents). The extents are known only once the window manager has framed the window, shortly after it is
// shown: until then (at most 5 s) they are looked for every 50 ms, and the window is fitted once.
void AppDelegate::fitFrameOnceKnown(QWidget* window, QSize frameSize, QPoint frameTopLeft) {
  // The timer is a child of the window, which is also the context of the connection, so the
  // handler cannot run on a destroyed window.
  auto* timer = new QTimer(window);
  timer->setInterval(50);
  auto ticks = std::make_shared<int>(0);
  QObject::connect(timer, &QTimer::timeout, window, [window, timer, ticks, frameSize, frameTopLeft] {
    const QMargins margins = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    // Ticks 1 to 99 without margins wait on; the hundredth falls through, stops the timer and
    // leaves the window as it was.
    if (margins.isNull() && ++*ticks < 100) return;
    timer->stop();
    timer->deleteLater();
    if (margins.isNull()) return;
    // Asked for 600x400 with margins of 1 left, 30 top, 1 right and 1 bottom, the client area
    // becomes 598x369. The lower bound of 1 keeps the size valid when the request is smaller than
    // the frame.
    const QSize client(std::max(1, frameSize.width() - margins.left() - margins.right()),
                       std::max(1, frameSize.height() - margins.top() - margins.bottom()));
    HLogDebug(QStringLiteral("frame margins %1,%2,%3,%4: client size %5x%6")
                  .arg(QString::number(margins.left()), QString::number(margins.top()), QString::number(margins.right()),
                       QString::number(margins.bottom()), QString::number(client.width()),
                       QString::number(client.height())));
    // The window manager places a framed window by its frame (north-west gravity): the position asked for is the
    // frame's, the size the content's.
    window->setGeometry(QRect(frameTopLeft, client));
  });
  timer->start();
}

// The window is already shown when this is called. The animation is its child and deletes itself
// after one second, or goes with the window if that is destroyed sooner.
void AppDelegate::fadeInWindow(QWidget* window) {
  window->setWindowOpacity(0);
  auto* animation = new QPropertyAnimation(window, "windowOpacity", window);
  animation->setDuration(1000);
  animation->setStartValue(0.0);
  animation->setEndValue(1.0);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace halvo
