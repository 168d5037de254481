#include "src/ui/panels/HistoryWindowController.h"

#include "src/ui/panels/CursorDisplayFollower.h"
#include "platform/UserDefaults.h"

#include <QListWidget>
#include <QVBoxLayout>

namespace sorvane {

HistoryWindowController::HistoryWindowController(AppSettings& settings) : settings_(settings) {}

HistoryWindowController::~HistoryWindowController() { delete panel_.data(); }

void HistoryWindowController::buildPanel() {
  auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
  panel->setAttribute(Qt::WA_ShowWithoutActivating);
  panel->setObjectName(QStringLiteral("HistoryPanel"));
  panel->setWindowTitle(QObject::tr("History"));
  auto* layout = new QVBoxLayout(panel);
  auto* list = new QListWidget(panel);
  layout->addWidget(list);
  auto fill = [this, list] {
    list->clear();
    for (const TranscriptionRecord& record : state_.records()) list->addItem(record.text);
  };
  QObject::connect(&state_, &HistoryPanelState::recordsChanged, list, fill);
  fill();
  panel->resize(kWidth, kExpandedHeight);
  panel_ = panel;
}

void HistoryWindowController::show() {
  if (!panel_) buildPanel();
  state_.setCollapsed(false);
  panel_->resize(kWidth, kExpandedHeight);
  centerOnScreen(panel_);
  panel_->show();
  state_.setVisible(true);
  settings_.defaults().setBool(QString::fromLatin1(SettingsKey::isHistoryPanelVisible), true);
}

void HistoryWindowController::hide() {
  if (panel_) panel_->hide();
  state_.setVisible(false);
  settings_.defaults().setBool(QString::fromLatin1(SettingsKey::isHistoryPanelVisible), false);
}

}  // namespace sorvane
