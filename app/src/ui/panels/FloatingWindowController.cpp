#include "src/ui/panels/FloatingWindowController.h"

#include "src/ui/panels/CursorDisplayFollower.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/panels/ScreenPlacement.h"

#include <QCursor>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>

namespace sorvane {

FloatingWindowController::FloatingWindowController(platform::Displays& displays, platform::Scheduler& scheduler)
    : displays_(displays), scheduler_(scheduler) {}

FloatingWindowController::~FloatingWindowController() {
  follower_.reset();
  delete panel_.data();
}

QWidget* FloatingWindowController::panel() const { return panel_; }

void FloatingWindowController::setContextMenu(QMenu* menu) {
  contextMenu_.reset(menu);
}

void FloatingWindowController::buildPanel() {
  if (panel_) return;
  auto* panel = new OverlayPanel(displays_, {.size = QSize(240, 32), .movableByBackground = true});
  panel->setObjectName(QStringLiteral("VoiceBar"));
  auto* view = new OverlayPanel::RightClickView;
  view->onRightClick = [this] {
    if (contextMenu_ && panel_) contextMenu_->popup(QCursor::pos());
  };
  auto* layout = new QHBoxLayout(view);
  layout->addWidget(new QLabel(QStringLiteral("Sorvane"), view));
  panel->setContent(view);
  panel_ = panel;
  follower_ = std::make_unique<CursorDisplayFollower>(panel, voiceBarOrigin, displays_, scheduler_);
}

}  // namespace sorvane
