#pragma once
// The content of the progress window: the message line, the progress bar (0–1000) and the Cancel button.

#include "HalvoDownload/DownloadViewControllerDelegate.h"
#include "HalvoDownload/HalvoDownloadExport.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace halvo {

class HALVODOWNLOAD_EXPORT DownloadViewController : public QWidget {
  Q_OBJECT

 public:
  explicit DownloadViewController(QWidget* parent = nullptr);

  // Held weakly: the delegate must outlive this view or unset itself.
  void setDelegate(DownloadViewControllerDelegate* delegate) { delegate_ = delegate; }

  // The Cancel button's action: tells the delegate, when one is set.
  void cancelButtonAction();
  void updateDownloadingMessage(const QString& text);

  QLabel* downloadViewMessage() const { return downloadViewMessage_; }
  QProgressBar* downloadProgressIndicator() const { return downloadProgressIndicator_; }
  QPushButton* cancelButton() const { return cancelButton_; }

 private:
  QLabel* downloadViewMessage_;
  QProgressBar* downloadProgressIndicator_;
  QPushButton* cancelButton_;
  DownloadViewControllerDelegate* delegate_ = nullptr;
};

}  // namespace halvo
