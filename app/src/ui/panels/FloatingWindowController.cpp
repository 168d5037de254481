#include "src/ui/panels/FloatingWindowController.h"

#include "src/ui/panels/CursorDisplayFollower.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

namespace sorvane {

FloatingWindowController::FloatingWindowController() = default;

FloatingWindowController::~FloatingWindowController() {
  delete panel_.data();
}

void FloatingWindowController::setContextMenu(QMenu* menu) {
  contextMenu_.reset(menu);
}

void FloatingWindowController::buildPanel() {
  if (panel_) return;
  auto* panel = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                         Qt::WindowDoesNotAcceptFocus);
  panel->setAttribute(Qt::WA_ShowWithoutActivating);
  panel->setObjectName(QStringLiteral("VoiceBar"));
  panel->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(panel, &QWidget::customContextMenuRequested, panel, [this](const QPoint& at) {
    if (contextMenu_ && panel_) contextMenu_->popup(panel_->mapToGlobal(at));
  });
  auto* layout = new QHBoxLayout(panel);
  layout->addWidget(new QLabel(QStringLiteral("Sorvane"), panel));
  panel->resize(240, 32);
  panel_ = panel;
  follower_ = std::make_unique<CursorDisplayFollower>(panel, [](const QRect& available, const QSize& size) {
    return QPoint(available.center().x() - size.width() / 2, available.bottom() - size.height() - 24);
  });
}

}  // namespace sorvane
