#pragma once
// The history panel: a floating panel listing the last transcripts with copy, delete and clear-all controls. The
// panel's content is a placeholder list until the panels are built. Main thread only.

#include "src/core/AppSettings.h"
#include "src/ui/panels/HistoryPanelState.h"
#include "platform/Displays.h"
#include "platform/Scheduler.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <memory>

namespace sorvane {

class CursorDisplayFollower;
class OverlayPanel;

class HistoryWindowController {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeaderHeight = 30;
  static constexpr int kExpandedHeight = 400;

  // `settings` stores the panel's visibility; it, `displays` and `scheduler` must outlive the controller.
  HistoryWindowController(AppSettings& settings, platform::Displays& displays, platform::Scheduler& scheduler);
  ~HistoryWindowController();

  HistoryPanelState& state() { return state_; }
  QWidget* panel() const;
  // None until the panel is built.
  CursorDisplayFollower* follower() const { return follower_.get(); }

  std::function<void(const QString&)> onCopy;
  std::function<void(const QUuid&)> onDelete;
  std::function<void()> onClearAll;

  // Builds the panel on first use, moves it to the display under the mouse (unless the user dragged it there),
  // expands it, shows it, and stores
  // true under settings.isHistoryPanelVisible.
  void show();
  // Hides the panel and stores false under settings.isHistoryPanelVisible. A close of the panel comes here too.
  void hide();

 private:
  void buildPanel();

  AppSettings& settings_;
  platform::Displays& displays_;
  platform::Scheduler& scheduler_;
  HistoryPanelState state_;
  QPointer<OverlayPanel> panel_;
  std::unique_ptr<CursorDisplayFollower> follower_;
};

}  // namespace sorvane
