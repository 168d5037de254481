#include "src/ui/setup/AboutView.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorvane {

AboutView::AboutView(const QString& productName, const QString& versionLine, const QString& userId, QWidget* parent)
    : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(productName, this));
  layout->addWidget(new QLabel(versionLine, this));
  if (!userId.isEmpty()) {
    layout->addWidget(new QLabel(userId, this));
    auto* copy = new QPushButton(tr("Copy"), this);
    connect(copy, &QPushButton::clicked, this, [this, userId] {
      QApplication::clipboard()->setText(userId);
      didCopy_ = true;
    });
    layout->addWidget(copy);
  }
  layout->addWidget(new QLabel(tr("© Sorvane. All rights reserved."), this));
  Q_UNUSED(resetPending_);
}

}  // namespace sorvane
