#pragma once
// Support for the message window's web tests: waiting on the event loop, running page scripts, clicking through the
// input pipeline, and the fakes of the browser and the download library.

#include "HalvoHtmlView/DefaultBrowser.h"
#include "HalvoHtmlView/FileDownloadStarter.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>

#include <functional>
#include <optional>
#include <vector>

namespace halvo::test {

// Runs the event loop until the condition holds; false after the timeout.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The value of a script in the page's own world; no value when it did not complete in time.
inline std::optional<QVariant> evaluate(QWebEnginePage* page, const QString& script) {
  std::optional<QVariant> result;
  page->runJavaScript(script, QWebEngineScript::MainWorld, [&result](const QVariant& v) { result = v; });
  if (!waitUntil([&] { return result.has_value(); })) return std::nullopt;
  return result;
}

// Clicks the element with the id through the view's input pipeline, as a user would. A page that has just loaded
// may drop the first input events: the click is repeated until the page has seen the button go down (or has left
// for another address).
inline bool userClick(QWebEngineView* view, const QString& id) {
  QWebEnginePage* page = view->page();
  const QUrl before = page->url();
  for (int attempt = 0; attempt < 5; ++attempt) {
    const auto rect = evaluate(page, QStringLiteral("(function(){var r=document.getElementById('%1')"
                                                    ".getBoundingClientRect();window.__testPressed=false;"
                                                    "document.addEventListener('mousedown',function(){"
                                                    "window.__testPressed=true;},{capture:true,once:true});"
                                                    "return [r.left+r.width/2,r.top+r.height/2];})()")
                                         .arg(id));
    if (!rect) return false;
    const QVariantList xy = rect->toList();
    if (xy.size() != 2) return false;
    const QPoint point(qRound(xy[0].toDouble()), qRound(xy[1].toDouble()));
    QWidget* target = view->focusProxy() ? view->focusProxy() : view;
    QTest::mouseClick(target, Qt::LeftButton, {}, point);
    const bool seen = waitUntil(
        [&] {
          if (page->url() != before) return true;
          const auto pressed = evaluate(page, QStringLiteral("window.__testPressed === true"));
          return pressed && pressed->toBool();
        },
        2000);
    if (seen) return true;
  }
  return false;
}

class RecordingBrowser final : public DefaultBrowser {
 public:
  std::vector<QUrl> opened;

 protected:
  bool open(const QUrl& url) override {
    opened.push_back(url);
    return true;
  }
};

class FakeDownloads final : public FileDownloadStarter {
 public:
  struct Start {
    QString url, title, message;
    std::function<void(int)> finished;
  };
  std::vector<Start> starts;

  std::unique_ptr<RunningDownload> start(const QString& url, const QString& windowTitle, const QString& windowMessage,
                                         std::function<void(int)> finished) override {
    starts.push_back({url, windowTitle, windowMessage, std::move(finished)});
    return std::make_unique<RunningDownload>();
  }
};

}  // namespace halvo::test
