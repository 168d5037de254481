#pragma once
// The history panel: a floating panel listing the last transcripts with copy, delete and clear-all controls. The
// panel's content is a placeholder list until the panels are built. Main thread only.

#include "src/core/AppSettings.h"
#include "src/ui/panels/HistoryPanelState.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>

namespace sorvane {

class HistoryWindowController {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeaderHeight = 30;
  static constexpr int kExpandedHeight = 400;

  // `settings` stores the panel's visibility and must outlive the controller.
  explicit HistoryWindowController(AppSettings& settings);
  ~HistoryWindowController();

  HistoryPanelState& state() { return state_; }
  QWidget* panel() const { return panel_; }

  std::function<void(const QString&)> onCopy;
  std::function<void(const QUuid&)> onDelete;
  std::function<void()> onClearAll;

  // Builds the panel on first use, moves it to the display under the mouse, expands it, shows it, and stores
  // true under settings.isHistoryPanelVisible.
  void show();
  // Hides the panel and stores false under settings.isHistoryPanelVisible.
  void hide();

 private:
  void buildPanel();

  AppSettings& settings_;
  HistoryPanelState state_;
  QPointer<QWidget> panel_;
};

}  // namespace sorvane
