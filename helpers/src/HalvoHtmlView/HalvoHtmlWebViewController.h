#pragma once
// The message window's content: the web view with the message page and the bridge through which the page's buttons
// end the message, start an installed application or download and open a file.
//
// Messages are served only to the message's own page: `htmlUrlStr` must be an https address, and a message is acted
// on only when the document that sent it (its address as the hook read it) has the same scheme, host and port; not
// at all while a download runs or once the message has ended. A DownloadAppButton's "zipx" address must be on the
// sending page's host. A page shown from a file: or plain http address gets no service. Everything runs on the main
// thread.

#include <QJsonValue>
#include <QString>
#include <QWidget>

#include <memory>

class QWebChannel;
class QWebEngineProfile;

namespace halvo {

class DefaultBrowser;
class FileDownloadStarter;
class HalvoCustomWkWebView;
class HalvoWebPage;
class PageBridge;
class RunningDownload;

class HalvoHtmlWebViewController : public QWidget {
  Q_OBJECT
 public:
  HalvoHtmlWebViewController(DefaultBrowser& browser, FileDownloadStarter& downloads, QWidget* parent = nullptr);
  ~HalvoHtmlWebViewController() override;

  // The page address; set before loadPageWkWebView().
  QString htmlUrlStr;

  HalvoCustomWkWebView* wkWebView() const { return wkWebView_; }
  bool isDownloading() const { return downloading_; }

  void loadPageWkWebView();

  // The bridge dispatcher: one message posted by a hook in the document at `sender`.
  void didReceiveScriptMessage(const QString& name, const QJsonValue& body, const QUrl& sender);
  // "close" or "abort" ends the message: the check box is read, the result written and the window closed.
  void endBehaviorProc(const QJsonValue& endBehavior);
  void startupApplicationProc(const QJsonValue& body);
  void downloadApplicationProc(const QJsonValue& body, const QUrl& sender);
  static void saveHalvoHtmlViewOutputFile(int resultCode, bool checkBoxValue);
  // The download's result: 0 success, 1 failure, 2 cancelled.
  void didFinishFileDownload(int resultCode);

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void setupWkWebView();
  HalvoWebPage* createConfiguration();
  void addDelegate();
  void removeDelegate();
  bool isOwnOrigin(const QUrl& sender) const;
  void setMouseBlocked(bool blocked);

  DefaultBrowser& browser_;
  FileDownloadStarter& downloads_;
  QWebEngineProfile* profile_ = nullptr;
  HalvoCustomWkWebView* wkWebView_ = nullptr;
  PageBridge* bridge_ = nullptr;
  QWebChannel* channel_ = nullptr;
  std::unique_ptr<RunningDownload> fileDownload_;
  bool downloading_ = false;
  QString downloadApplicationEndBehavior_;
  bool ended_ = false;
  QList<QMetaObject::Connection> delegateConnections_;
};

}  // namespace halvo
