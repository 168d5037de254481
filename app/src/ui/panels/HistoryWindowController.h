#pragma once
// The history panel: a floating panel, 320 wide, that lists the latest transcripts (header and list views) so that
// the user can copy or delete them. It never takes the focus, opens in the top-right corner of the display under
// the pointer and follows the pointer from display to display (unless the user dragged it there), can be moved by
// its background and resized by its edges, and collapses to its 30-high header in a 0.2 s animation. Its
// visibility is stored under "settings.isHistoryPanelVisible". Main thread only.
//
//   HistoryWindowController history(settings, displays, scheduler, Clock::system());
//   history.onCopy = [](const QString& text) { ... };   // also onDelete, onClearAll
//   history.state().setRecords(records);
//   history.show();
//   history.state().setCollapsed(true);                  // animates to the header alone

#include "src/core/AppSettings.h"
#include "src/core/Clock.h"
#include "src/ui/panels/HistoryPanelState.h"
#include "platform/Displays.h"
#include "platform/Scheduler.h"

#include <QPointer>
#include <QUuid>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace sorvane {

class CursorDisplayFollower;
class HistoryBodyView;
class HistoryHeaderView;
class HistoryPanel;

class HistoryWindowController {
 public:
  static constexpr int kWidth = 320;
  static constexpr int kHeaderHeight = 30;
  static constexpr int kMinimumWidth = 240;
  static constexpr int kMinimumExpandedHeight = 100;
  static constexpr std::chrono::milliseconds animationDuration{200};

  // `settings` stores the panel's visibility; `scheduler` runs the copied look's reset; `clock` gives the records'
  // time labels. All must outlive the controller.
  HistoryWindowController(AppSettings& settings, platform::Displays& displays, platform::Scheduler& scheduler,
                          const Clock& clock);
  ~HistoryWindowController();

  HistoryPanelState& state() { return state_; }
  // None until the panel is built (first show).
  HistoryPanel* panel() const;
  HistoryHeaderView* header() const { return header_; }
  HistoryBodyView* body() const { return body_; }
  CursorDisplayFollower* follower() const { return follower_.get(); }
  // The height that expanding restores: the panel's height before its last collapse (400 at first).
  int expandedHeight() const { return expandedHeight_; }
  bool isAnimating() const;

  std::function<void(const QString&)> onCopy;
  std::function<void(const QUuid&)> onDelete;
  std::function<void()> onClearAll;
  // False while the desktop asks for reduced motion: collapse and expand then change the frame at once. Unset:
  // animated.
  std::function<bool()> allowsMotion;

  // Builds the panel on first use, moves it to the display under the pointer (unless the user dragged it there),
  // expands it at once if collapsed, shows it above other windows without focusing it, and stores true under
  // settings.isHistoryPanelVisible.
  void show();
  // Hides the panel and stores false under settings.isHistoryPanelVisible. A close of the panel comes here too.
  void hide();

 private:
  void buildPanel();
  // Animates to the header alone (true) or back to expandedHeight (false); run on every change of isCollapsed.
  void setCollapsed(bool collapsed);
  void animateTo(const QRect& target, bool expanding);
  // Stops a running animation where it is, closing its programmatic-move bracket.
  void stopAnimation();
  void setExpandedLimits();

  AppSettings& settings_;
  platform::Displays& displays_;
  platform::Scheduler& scheduler_;
  const Clock& clock_;
  HistoryPanelState state_;
  QPointer<HistoryPanel> panel_;
  HistoryHeaderView* header_ = nullptr;
  HistoryBodyView* body_ = nullptr;
  std::unique_ptr<CursorDisplayFollower> follower_;
  QVariantAnimation animation_;
  bool animationExpands_ = false;
  int expandedHeight_ = 400;
};

}  // namespace sorvane
