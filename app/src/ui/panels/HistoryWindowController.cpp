#include "src/ui/panels/HistoryWindowController.h"

#include "src/ui/panels/CursorDisplayFollower.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/panels/ScreenPlacement.h"
#include "platform/UserDefaults.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace sorvane {

HistoryWindowController::HistoryWindowController(AppSettings& settings, platform::Displays& displays,
                                                 platform::Scheduler& scheduler)
    : settings_(settings), displays_(displays), scheduler_(scheduler) {}

HistoryWindowController::~HistoryWindowController() {
  follower_.reset();
  if (panel_) panel_->closed = nullptr;
  delete panel_.data();
}

QWidget* HistoryWindowController::panel() const { return panel_; }

void HistoryWindowController::buildPanel() {
  auto* panel = new OverlayPanel(displays_, {.size = QSize(kWidth, kExpandedHeight), .movableByBackground = true});
  panel->setObjectName(QStringLiteral("HistoryPanel"));
  panel->setWindowTitle(QObject::tr("History"));
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  auto* list = new QListWidget(content);
  list->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(list);
  panel->setContent(content);
  auto fill = [this, list] {
    list->clear();
    for (const TranscriptionRecord& record : state_.records()) list->addItem(record.text);
  };
  QObject::connect(&state_, &HistoryPanelState::recordsChanged, list, fill);
  fill();
  // However the panel is closed, it is hidden through hide(), so that the state and the stored visibility follow.
  panel->closed = [this] { hide(); };
  panel_ = panel;
  follower_ = std::make_unique<CursorDisplayFollower>(panel, historyPanelOrigin, displays_, scheduler_);
}

void HistoryWindowController::show() {
  if (!panel_) buildPanel();
  follower_->moveToMouseScreen();
  if (state_.isCollapsed() || panel_->height() != kExpandedHeight) {
    // Expanded at once, keeping the top edge.
    follower_->beginProgrammaticMove();
    panel_->resize(panel_->width(), kExpandedHeight);
    follower_->endProgrammaticMove();
  }
  state_.setCollapsed(false);
  panel_->orderFront();
  state_.setVisible(true);
  settings_.defaults().setBool(QString::fromLatin1(SettingsKey::isHistoryPanelVisible), true);
}

void HistoryWindowController::hide() {
  if (panel_) panel_->hide();
  state_.setVisible(false);
  settings_.defaults().setBool(QString::fromLatin1(SettingsKey::isHistoryPanelVisible), false);
}

}  // namespace sorvane
