#pragma once
// The message window and its content: a top-level window that holds the web view controller.

#include <QPointer>
#include <QWidget>

namespace halvo {

class DefaultBrowser;
class FileDownloadStarter;
class HalvoHtmlWebViewController;

class HalvoHtmlWindowController {
 public:
  HalvoHtmlWindowController(DefaultBrowser& browser, FileDownloadStarter& downloads);
  ~HalvoHtmlWindowController();
  HalvoHtmlWindowController(const HalvoHtmlWindowController&) = delete;
  HalvoHtmlWindowController& operator=(const HalvoHtmlWindowController&) = delete;

  HalvoHtmlWebViewController* contentViewController() const { return content_; }
  QWidget* window() const { return window_; }
  // Makes `window` (which holds the content) the controller's window; the controller owns it from now on.
  void setWindow(QWidget* window);

 private:
  HalvoHtmlWebViewController* content_;
  QPointer<QWidget> window_;
};

}  // namespace halvo
