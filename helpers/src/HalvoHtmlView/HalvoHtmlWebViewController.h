#pragma once
// The message window's content: the web view with the message page and the bridge through which the page's buttons
// end the message, start an installed application or download and open a file.
//
// Messages are served only to the message's own page: they are acted on while the main frame shows an address with
// the scheme, host and port of `htmlUrlStr`, and not at all while a download runs or once the message has ended.
// Everything runs on the main thread.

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

  // The bridge dispatcher: one message posted by a hook.
  void didReceiveScriptMessage(const QString& name, const QJsonValue& body);
  // "close" or "abort" ends the message: the check box is read, the result written and the window closed.
  void endBehaviorProc(const QJsonValue& endBehavior);
  void startupApplicationProc(const QJsonValue& body);
  void downloadApplicationProc(const QJsonValue& body);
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
  bool isOwnPage() const;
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
