#pragma once
// The voice bar: an always-on-top panel near the bottom centre of the display under the pointer that never takes
// the keyboard focus, showing what dictation does and carrying the record, live-preview, microphone, history and
// settings buttons, with a right-click menu. It owns the bar's state, the notice balloon and the follower that keeps
// the bar on the pointer's display.
//
// Size rule: on the main loop's next turn after a state change the bar is 56 x 10 while the state says compact,
// else 240 x 32, keeping its horizontal centre and bottom edge; it grows at once and shrinks only after 0.1 s of
// calm (a change back within it cancels the shrink). `barFrame()` follows the rule, not the panel's current frame.
//
//   FloatingWindowController bar(displays, scheduler, settings);
//   bar.onToggleRecording = [] { ... };   // and the other closures; unset ones do nothing
//   bar.buildPanel();
//   bar.follower()->moveToMouseScreen();
//   bar.panel()->orderFront();
//
// Main thread only; `displays`, `scheduler` and `settings` must outlive the controller.

#include "src/core/AppSettings.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/panels/VoiceBarState.h"
#include "src/ui/panels/VoiceBarView.h"
#include "platform/Displays.h"
#include "platform/MotionPreference.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace sorvane {

class BalloonWindowController;
class CursorDisplayFollower;

class FloatingWindowController : public QObject {
 public:
  static constexpr std::chrono::milliseconds shrinkDelay{100};

  FloatingWindowController(platform::Displays& displays, platform::Scheduler& scheduler, const AppSettings& settings,
                           bool allowsDecorativeMotion = true);
  ~FloatingWindowController() override;

  VoiceBarState& barState() { return barState_; }
  const VoiceBarState& barState() const { return barState_; }
  // None until buildPanel().
  OverlayPanel* panel() const;
  VoiceBarView* view() const { return view_; }
  CursorDisplayFollower* follower() const { return follower_.get(); }
  BalloonWindowController* balloonWindow() const { return balloon_.get(); }

  std::function<void()> onToggleRecording;
  std::function<void()> onToggleHistory;
  std::function<void()> onOpenSettings;
  std::function<void()> onToggleLivePreview;
  std::function<QMenu*()> onBuildMicrophoneMenu;  // the controller takes the returned menu

  // Runs around each pop-up menu while the bar's display is filled by another application's windows: with true
  // before it opens, with false after it closed. Unset: nothing.
  std::function<void(bool menuOpen)> onMenuOverCoveredScreen;
  // Whether another application's normal windows fill the display with this frame (Qt's global pixels). Unset:
  // never.
  std::function<bool(const QRect& displayFrame)> isScreenCoveredByOtherApp;

  // Follows the desktop's reduce-motion preference (which must outlive the controller): allowsDecorativeMotion of
  // the state becomes its opposite now and after each change.
  void followMotionPreference(platform::MotionPreference& preference);

  // Stores the right-click menu (the controller takes it); the panel's right click pops it up at the pointer.
  void setContextMenu(QMenu* menu);
  QMenu* contextMenu() const { return contextMenu_.get(); }

  // Builds the panel with its view, the follower (which places it at once on the pointer's display), the balloon
  // and the state subscriptions; does not show it. Only while there is no panel.
  void buildPanel();

  // The rectangle the bar occupies by the size rule, in Qt's global pixels; none without a panel.
  std::optional<QRect> barFrame() const;

  // Pops `menu` up with its top-left corner at the pointer.
  void popUpMenu(QMenu& menu);

 private:
  void sizeRuleChanged();
  void applyBarSize(QSize size);
  void setBarFrame(QSize size);
  void pollPointer();
  QSize ruleSize() const;

  platform::Displays& displays_;
  platform::Scheduler& scheduler_;
  const AppSettings& settings_;
  VoiceBarState barState_;
  QPointer<OverlayPanel> panel_;
  QPointer<VoiceBarView> view_;
  std::unique_ptr<QMenu> contextMenu_;
  std::unique_ptr<QMenu> microphoneMenu_;
  std::unique_ptr<CursorDisplayFollower> follower_;
  std::unique_ptr<BalloonWindowController> balloon_;
  std::unique_ptr<platform::Timer> shrinkTask_;
  std::optional<QSize> lastRuleSize_;
  bool sizeDeliveryPending_ = false;
};

}  // namespace sorvane
