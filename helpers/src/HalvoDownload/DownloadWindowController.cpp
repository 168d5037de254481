/*
 * Wraps a DownloadViewController in a dialog whose window flags ask for a title bar but no close
 * button.
 */
#include "HalvoDownload/DownloadWindowController.h"

#include "HalvoDownload/DownloadViewController.h"

#include <QVBoxLayout>

namespace halvo {

DownloadWindowController::DownloadWindowController(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      content_(new DownloadViewController(this)) {
  setObjectName(kObjectName);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(content_);
}

}  // namespace halvo
