/*
 * Lays out the message, the progress bar and the Cancel button of a download in one column. A
 * click on Cancel goes through cancelButtonAction to the delegate, and nothing here stops a
 * transfer itself. The bar is only prepared here; whoever obtains it through its accessor moves it
 * later.
 */
#include "HalvoDownload/DownloadViewController.h"

#include "HalvoDownload/HalvoDownloadRequest.h"
#include "HalvoDownload/HalvoDownloadUtil.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace halvo {

DownloadViewController::DownloadViewController(QWidget* parent)
    : QWidget(parent),
      downloadViewMessage_(new QLabel(this)),
      downloadProgressIndicator_(new QProgressBar(this)),
      cancelButton_(new QPushButton(HalvoDownloadUtil::localizedString(QStringLiteral("HalvoDownloadCancelButton")),
                                    this)) {
  downloadViewMessage_->setObjectName(QStringLiteral("downloadViewMessage"));
  downloadViewMessage_->setWordWrap(true);
  downloadProgressIndicator_->setObjectName(QStringLiteral("downloadProgressIndicator"));
  // Same scale as HalvoDownloadRequest::onProgress, which writes values from 0 to 1000, so 500
  // stands for half.
  downloadProgressIndicator_->setRange(0, HalvoDownloadRequest::kProgressMaximum);
  downloadProgressIndicator_->setValue(0);
  downloadProgressIndicator_->setTextVisible(false);
  cancelButton_->setObjectName(QStringLiteral("cancelButton"));
  // Cancel is no default: a stray Return must not stop a download.
  cancelButton_->setDefault(false);
  // A push button inside a QDialog is auto-default unless told otherwise, so clearing the default
  // flag alone would still let Return press it.
  cancelButton_->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(cancelButton_);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(downloadViewMessage_);
  layout->addWidget(downloadProgressIndicator_);
  layout->addLayout(buttons);
  setMinimumWidth(420);

  connect(cancelButton_, &QPushButton::clicked, this, &DownloadViewController::cancelButtonAction);
}

void DownloadViewController::cancelButtonAction() {
  if (delegate_) delegate_->onClickCancelButton();
}

void DownloadViewController::updateDownloadingMessage(const QString& text) { downloadViewMessage_->setText(text); }

}  // namespace halvo
