/*
 * Sends links out of the message page by two routes: acceptNavigationRequest for links that load
 * in a frame, and the newWindowRequested signal for links that want a window of their own. Both
 * end in the same DefaultBrowser, which is held by reference and must outlive the page.
 */
#include "HalvoHtmlView/HalvoWebPage.h"

#include "HalvoHtmlView/DefaultBrowser.h"
#include "HalvoLog/HalvoLog.h"

#include <QWebEngineNewWindowRequest>

namespace halvo {

HalvoWebPage::HalvoWebPage(QWebEngineProfile* profile, DefaultBrowser& browser, QObject* parent)
    : MakerWebPage(profile, parent, [&browser](const QUrl& url) { browser.openUrl(url); }), browser_(browser) {
  connect(this, &QWebEnginePage::newWindowRequested, this, &HalvoWebPage::onNewWindowRequested);
}

bool HalvoWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  HLogSystem(url.toDisplayString());
  HLogSystem(url.scheme());
  // The base class decides first, so an address it refuses does not reach the subframe rule below.
  if (!MakerWebPage::acceptNavigationRequest(url, type, isMainFrame)) return false;
  if (type != NavigationTypeLinkClicked || isMainFrame) return true;
  browser_.openUrl(url);
  // Refusing the navigation keeps the frame on its present content while the browser shows the
  // link.
  return false;
}

void HalvoWebPage::onNewWindowRequested(QWebEngineNewWindowRequest& request) {
  // A target link clicked by the user; window.open() from a script is not user initiated and is dropped.
  if (!request.isUserInitiated()) {
    HLogInfo(QStringLiteral("new window not opened: %1").arg(request.requestedUrl().toDisplayString()));
    return;
  }
  browser_.openUrl(request.requestedUrl());
}

void HalvoWebPage::javaScriptAlert(const QUrl&, const QString&) {}

// Answers as if the user had cancelled, without calling the base class, which would show a dialog.
bool HalvoWebPage::javaScriptConfirm(const QUrl&, const QString&) { return false; }

bool HalvoWebPage::javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) { return false; }

}  // namespace halvo
