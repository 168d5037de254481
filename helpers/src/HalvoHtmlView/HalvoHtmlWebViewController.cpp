/*
 * Hosts the message page and carries out what its buttons ask for. A button's message travels from
 * the page through the web channel to PageBridge, whose signal reaches didReceiveScriptMessage();
 * there it must pass the origin and busy checks before a handler runs. Application starts and
 * downloads lead to endBehaviorProc() once they succeed, the same place where the close and abort
 * buttons go directly. Two flags order all this: downloading_ holds off messages during a
 * download, and ended_ does so for good once an ending is accepted.
 */
#include "HalvoHtmlView/HalvoHtmlWebViewController.h"

#include "HalvoHtmlView/BridgeScripts.h"
#include "HalvoHtmlView/DefaultBrowser.h"
#include "HalvoHtmlView/FileDownloadStarter.h"
#include "HalvoHtmlView/HalvoCustomWkWebView.h"
#include "HalvoHtmlView/HalvoHtmlViewCommon.h"
#include "HalvoHtmlView/HalvoHtmlViewOutputFile.h"
#include "HalvoHtmlView/HalvoWebPage.h"
#include "HalvoHtmlView/LocalizedText.h"
#include "HalvoHtmlView/PageBridge.h"
#include "HalvoLog/HalvoLog.h"

#include "HalvoDownload/HalvoDownloadFileManager.h"
#include "HalvoDownload/HalvoDownloadRequest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace halvo {
namespace {

// The text of a message value; null, missing and non-text values are the empty text.
QString textOf(const QJsonValue& value) { return value.isString() ? value.toString() : QString(); }

// Serves the log only. Numbers, booleans, arrays and undefined values all come out as "(nil)", so
// the log does not tell them apart.
QString describe(const QJsonValue& value) {
  if (value.isObject()) return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
  if (value.isString()) return value.toString();
  return value.isNull() ? QStringLiteral("null") : QStringLiteral("(nil)");
}

int defaultPort(const QString& scheme) {
  if (scheme == QLatin1String("http")) return 80;
  if (scheme == QLatin1String("https")) return 443;
  return -1;
}

}  // namespace

// The browser and the download starter are kept as references and must outlive this widget. The
// profile and the bridge are created before setupWkWebView(), because the page is built from both.
HalvoHtmlWebViewController::HalvoHtmlWebViewController(DefaultBrowser& browser, FileDownloadStarter& downloads,
                                                       QWidget* parent)
    : QWidget(parent), browser_(browser), downloads_(downloads) {
  profile_ = new QWebEngineProfile(this);  // off the record: nothing of the page is kept on disk
  bridge_ = new PageBridge(this);
  connect(bridge_, &PageBridge::scriptMessage, this, &HalvoHtmlWebViewController::didReceiveScriptMessage);
  setupWkWebView();
}

// Left to the base class, the children would be deleted without regard to this dependency, and the
// profile was added before the view.
HalvoHtmlWebViewController::~HalvoHtmlWebViewController() {
  // The page (owned by the view) must go before the profile it was made with.
  delete wkWebView_;
}

void HalvoHtmlWebViewController::setupWkWebView() {
  // Clears an earlier view so that setup starts from an empty widget. Only child widgets are
  // deleted; the profile is not a widget and stays for the new page.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  // A widget holds one layout at a time, so the old one must go before the new one can be
  // installed.
  delete layout();
  wkWebView_ = new HalvoCustomWkWebView(this);
  // wkWebView_ must be set by now, as createConfiguration() passes it to the page.
  wkWebView_->setPage(createConfiguration());
  auto* fill = new QVBoxLayout(this);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(wkWebView_);
}

HalvoWebPage* HalvoHtmlWebViewController::createConfiguration() {
  HLogDebug("START");
  auto* page = new HalvoWebPage(profile_, browser_, wkWebView_);
  // The scripts go in before any address is loaded, so they are in place for the first document.
  for (const QWebEngineScript& script : BridgeScripts::scripts()) page->scripts().insert(script);
  // The channel belongs to the page and goes with it, while the bridge belongs to this widget and
  // can be registered again with a later page.
  channel_ = new QWebChannel(page);
  channel_->registerObject(PageBridge::kObjectName, bridge_);
  // The channel's transport is exposed in the application world only, so the page's own scripts,
  // which run in the main world, do not see it; the hooks must run in this same world.
  page->setWebChannel(channel_, QWebEngineScript::ApplicationWorld);
  page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
  HLogDebug("END");
  return page;
}

// The address is read here and again by isOwnOrigin() for each message, so changing htmlUrlStr
// after loading also changes whose messages are served.
void HalvoHtmlWebViewController::loadPageWkWebView() { wkWebView_->load(QUrl(htmlUrlStr)); }

void HalvoHtmlWebViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  addDelegate();
}

void HalvoHtmlWebViewController::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  removeDelegate();
}

void HalvoHtmlWebViewController::addDelegate() {
  // Show events can come repeatedly. A list that is not empty means the signals are already
  // connected, and connecting again would log each load twice.
  if (!wkWebView_ || !delegateConnections_.isEmpty()) return;
  QWebEnginePage* page = wkWebView_->page();
  delegateConnections_ << connect(page, &QWebEnginePage::loadStarted, this,
                                  [] { HLogInfo("WKWebView didStartProvisionalNavigation"); });
  delegateConnections_ << connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
    if (!ok) {
      HLogInfo("WKWebView didFailProvisionalNavigation");
      return;
    }
    const QString title = wkWebView_->page()->title();
    HLogInfo(QStringLiteral("pageTitle=%1").arg(title));
    // The title goes to the top-level window, which may be a parent of this widget. It is set only
    // by loads that finish while the connections exist, that is, between showing and hiding.
    window()->setWindowTitle(title);
  });
}

void HalvoHtmlWebViewController::removeDelegate() {
  if (!wkWebView_) return;
  for (const auto& connection : delegateConnections_) disconnect(connection);
  // Emptying the list is what lets the next addDelegate() connect again.
  delegateConnections_.clear();
}

// Only an https page is the maker's for sure: a plain http page may be anyone's, and a file: page has no origin.
bool HalvoHtmlWebViewController::isOwnOrigin(const QUrl& sender) const {
  const QUrl own(htmlUrlStr);
  const QString scheme = own.scheme().toLower();
  // Ports are compared with the scheme's default filled in, so an https address without a port and
  // one with ":443" both count as 443 and match, while ":8443" does not. If the page was
  // redirected to another host, its messages fail here.
  return scheme == QLatin1String("https") && !own.host().isEmpty() && sender.scheme().toLower() == scheme &&
         sender.host().toLower() == own.host().toLower() &&
         sender.port(defaultPort(scheme)) == own.port(defaultPort(scheme));
}

void HalvoHtmlWebViewController::didReceiveScriptMessage(const QString& name, const QJsonValue& body,
                                                         const QUrl& sender) {
  HLogInfo(QStringLiteral("message=%1").arg(describe(body)));
  HLogInfo(QStringLiteral("keyPath=%1").arg(name));
  // Only a missing body is rejected. A null body goes on, since the close and abort buttons do not
  // use it.
  if (body.isUndefined()) {
    HLogInfo("END userContentController: WKScriptMessage nil");
    return;
  }
  if (!isOwnOrigin(sender)) {
    HLogSystem(QStringLiteral("Message from another page ignored: ") + sender.toDisplayString());
    return;
  }
  // Covers a second click while the check box is still being read or a download is running; the
  // message is dropped, not queued. A name that matches none of the branches below has no effect
  // either.
  if (isDownloading() || ended_) {
    HLogInfo(QStringLiteral("Message ignored while busy: %1").arg(name));
    return;
  }
  if (name == QLatin1String("CloseButton")) {
    HLogInfo("Halvo CloseButton Click");
    endBehaviorProc(QStringLiteral("close"));
  } else if (name == QLatin1String("AbortButton")) {
    HLogInfo("Halvo AbortButton Click");
    endBehaviorProc(QStringLiteral("abort"));
  } else if (name == QLatin1String("AppButton")) {
    HLogInfo("click AppButton");
    startupApplicationProc(body);
  } else if (name == QLatin1String("DownloadAppButton")) {
    HLogInfo("click DownloadAppButton");
    downloadApplicationProc(body, sender);
  }
}

void HalvoHtmlWebViewController::endBehaviorProc(const QJsonValue& endBehavior) {
  // A value that is not a text becomes empty and ends nothing, so a start or a download without an
  // end behavior leaves the window open.
  const QString behavior = textOf(endBehavior);
  HLogInfo(QStringLiteral("endBehavior=%1").arg(behavior));
  if (behavior.isEmpty()) {
    HLogInfo("endBehavior empty");
    return;
  }
  const bool close = behavior == QLatin1String("close");
  if (!close && behavior != QLatin1String("abort")) {
    HLogInfo("endBehavior=none");
    return;
  }
  // Set before the script runs, because its answer arrives later and another message in between
  // must not begin a second ending. It is not reset, so a controller ends one message at most.
  ended_ = true;
  const int resultCode = close ? HalvoHtmlViewResult::kResultClose : HalvoHtmlViewResult::kResultAbort;
  // The script's answer may arrive after this widget is gone; the guarded pointer is then null and
  // the callback does nothing.
  QPointer<HalvoHtmlWebViewController> self(this);
  wkWebView_->page()->runJavaScript(
      BridgeScripts::noReviewCheckScript(), QWebEngineScript::ApplicationWorld, [self, resultCode](const QVariant& value) {
        if (!self) return;
        // An unreadable check box is not taken for an unticked one: no result is written, and a
        // reader finds kResultNone unless an older file is still there.
        if (!value.isValid()) {
          // Qt WebEngine reports a thrown script error only as a missing value: no error object, so no code.
          HLogSystem(QStringLiteral("Error GetNoReviewCheckValue JavaScript:error.domain=%1,error.code=%2")
                         .arg(QStringLiteral("QtWebEngineErrorDomain"))
                         .arg(0));
        } else {
          const bool checkBoxValue = value.toBool();
          HLogInfo(QStringLiteral("checkBoxValue=%1").arg(checkBoxValue ? 1 : 0));
          saveHalvoHtmlViewOutputFile(resultCode, checkBoxValue);
        }
        // Closing comes after the write, because closing the last window can end the program. It
        // happens in both cases, so a script error does not leave the user with a window that
        // ignores its buttons.
        self->window()->close();
      });
}

void HalvoHtmlWebViewController::saveHalvoHtmlViewOutputFile(int resultCode, bool checkBoxValue) {
  // A failed write is only logged, and the window still closes.
  const auto saved = HalvoHtmlViewOutputFile::saveHtmlViewResultFile(resultCode, checkBoxValue);
  if (!saved) {
    HLogSystem(QStringLiteral("Error Save HalvoHtmlViewOutputFile:errorDomain=%1, errorCode=%2")
                   .arg(saved.error().domain())
                   .arg(saved.error().code()));
  }
}

void HalvoHtmlWebViewController::startupApplicationProc(const QJsonValue& body) {
  HLogInfo("START startupApplicationProc");
  if (!body.isObject()) {
    HLogInfo("END startupApplicationProc: messageDic=nil");
    return;
  }
  const QJsonObject message = body.toObject();
  if (HalvoHtmlViewCommon::startupApplicationParamJson(textOf(message.value(QStringLiteral("bundleid"))),
                                                       textOf(message.value(QStringLiteral("param"))))) {
    // The end behavior is applied only after a successful start. On failure the window stays open
    // after the alert, and the page's buttons can be used again.
    endBehaviorProc(message.value(QStringLiteral("endBehavior")));
    HLogInfo("END startupApplicationProc: success");
    return;
  }
  HalvoHtmlViewCommon::showErrorAlert(LocalizedText::text(QStringLiteral("HalvoStartupAppError")));
  HLogInfo("END startupApplicationProc: error");
}

void HalvoHtmlWebViewController::downloadApplicationProc(const QJsonValue& body, const QUrl& sender) {
  HLogInfo("START downloadApplicationProc");
  const QJsonObject message = body.toObject();
  const QString address = textOf(message.value(QStringLiteral("reqUrl")));
  // Downloaded code comes only from the page's own host (the facade takes it only over https).
  if (HalvoDownloadFileManager::pathExtension(address) == QLatin1String("zipx") &&
      HalvoDownloadRequest::encodedUrl(address).host().toLower() != sender.host().toLower()) {
    // The refusal comes before any state is changed, so the page stays usable; the user sees no
    // alert.
    HLogSystem(QStringLiteral("Application download from another host than the page's refused: ") + address);
    HLogInfo("END downloadApplicationProc");
    return;
  }
  // Kept in a member because the message itself is gone by the time the download reports its
  // result.
  downloadApplicationEndBehavior_ = textOf(message.value(QStringLiteral("endBehavior")));
  // The flag and the mouse block are set before start(), so that a result reported early finds
  // them set and can clear them.
  downloading_ = true;
  // This stops clicks only; messages sent in other ways, such as from the keyboard, are held off
  // by downloading_.
  setMouseBlocked(true);
  QPointer<HalvoHtmlWebViewController> self(this);
  fileDownload_ = downloads_.start(address,
                                   LocalizedText::text(QStringLiteral("HalvoDownloadTitleLabel")),
                                   LocalizedText::text(QStringLiteral("HalvoDownloadingLabel")), [self](int resultCode) {
                                     if (self) self->didFinishFileDownload(resultCode);
                                   });
  HLogInfo("END downloadApplicationProc");
}

void HalvoHtmlWebViewController::didFinishFileDownload(int resultCode) {
  HLogInfo(QStringLiteral("didFinishFileDownload:resultCode=%1").arg(resultCode));
  // fileDownload_ is not released here, since this call comes from inside that object. It stays
  // until the next download replaces it or the widget is destroyed.
  downloading_ = false;
  const QString endBehavior = downloadApplicationEndBehavior_;
  downloadApplicationEndBehavior_.clear();
  setMouseBlocked(false);
  // With 1 or 2 the message goes on, and the user can try again or close it.
  if (resultCode == 0) endBehaviorProc(endBehavior);
}

void HalvoHtmlWebViewController::setMouseBlocked(bool blocked) {
  // The view itself ignores the mouse while this is set, so the page keeps its look and is not
  // disabled.
  wkWebView_->setAttribute(Qt::WA_TransparentForMouseEvents, blocked);
}

}  // namespace halvo
