/*
 * Creates the web view controller at construction and takes over its window later, through
 * setWindow.
 */
#include "HalvoHtmlView/HalvoHtmlWindowController.h"

#include "HalvoHtmlView/HalvoHtmlWebViewController.h"

namespace halvo {

HalvoHtmlWindowController::HalvoHtmlWindowController(DefaultBrowser& browser, FileDownloadStarter& downloads)
    : content_(new HalvoHtmlWebViewController(browser, downloads)) {}

HalvoHtmlWindowController::~HalvoHtmlWindowController() {
  // The window holds the content, so only one of the two is deleted here.
  if (window_) delete window_.data();
  else delete content_;
}

void HalvoHtmlWindowController::setWindow(QWidget* window) { window_ = window; }

}  // namespace halvo
