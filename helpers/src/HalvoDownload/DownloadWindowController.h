#pragma once
// The progress window: a dialog whose content is a DownloadViewController. It is closed only by its owner: the
// window manager's close button and Escape do nothing, so a transfer never runs on without its window; Cancel is
// the way out.

#include "HalvoDownload/HalvoDownloadExport.h"

#include <QDialog>

namespace halvo {

class DownloadViewController;

class HALVODOWNLOAD_EXPORT DownloadWindowController : public QDialog {
  Q_OBJECT

 public:
  static inline const QString kObjectName = QStringLiteral("DownloadWindow");

  explicit DownloadWindowController(QWidget* parent = nullptr);

  DownloadViewController* contentViewController() const { return content_; }

  void reject() override {}

 private:
  DownloadViewController* content_;
};

}  // namespace halvo
