#pragma once
// Turns the user's global shortcuts into KeyAction values for the dictation state machine: push-to-talk (held
// 0.2 s to start, stopped 0.15 s after the release), the double tap (two presses within 0.4 s) into hands-free
// dictation, a hands-free key of its own, Escape to cancel a recording and Super+Shift+V to paste the last
// transcript. It decides from the application state that its owner mirrors into it and never changes that state.
//
//   KeyEventHandler keys(settings, monitor, scheduler);
//   keys.onAction = [this](KeyAction a) { handleKeyAction(a); };
//   keys.onDismissBalloon = [this] { hideBalloon(); };
//   keys.start();
//   ...                                   // after every state change:
//   keys.setCurrentAppState(state);
//   keys.setLocalMonitorsEnabled(true);   // while a window of ours (the tutorial) has the keyboard
//   keys.stop();                          // at termination
//
// Both bindings are read from the settings for every event, so a changed binding applies to the next event.
// A modifier-only binding counts as held only while its own physical key is down (Left Control never stands in
// for Right Control), and any other key or mouse button (wheel included) going down while it is held cancels a
// pending hold, so Control+C and Control+scroll never start a dictation. A double tap counts when its second press
// ends without another key or button having gone down meanwhile, so a tap and then Control+S is a save. Releases
// and Escape come from the global monitors whichever window has the focus; the local monitors add the presses
// (and again the releases) of keys our own windows take.
//
// Main thread only. The monitors, the scheduler and the settings must outlive the handler; destroying the handler
// removes its monitors and timers. Unbound keys are neither logged nor kept.

#include "src/core/AppSettings.h"
#include "src/core/Types.h"
#include "src/shell/KeyControl.h"

#include "platform/InputMonitor.h"
#include "platform/Logger.h"
#include "platform/Scheduler.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace sorvane {

class KeyEventHandler final : public KeyControl {
 public:
  KeyEventHandler(AppSettings& appSettings, platform::InputMonitor& monitor, platform::Scheduler& scheduler,
                  platform::SystemLog& log = platform::SystemLog::standard());
  ~KeyEventHandler() override;
  KeyEventHandler(const KeyEventHandler&) = delete;
  KeyEventHandler& operator=(const KeyEventHandler&) = delete;

  // Outputs (KeyControl::onAction, KeyControl::onDismissBalloon) are called on the main thread.

  // Installs the activation observer and the global monitors. A second call does nothing.
  void start() override;
  // Removes the monitors, the observer and everything pending.
  void stop() override;
  // Installs (true) or removes (false) the local monitors; removing also forgets a pending hold and double tap.
  void setLocalMonitorsEnabled(bool enabled) override;
  // Forgets the held push key, the pending hold and stop, and the last press. (Becoming active and turning the
  // local monitors off forget only the pending hold and the last press: a held key's release, and a stop already
  // scheduled, still end the dictation.)
  void resetKeyState();

  void setCurrentAppState(const AppState& state) override { currentAppState_ = state; }
  const AppState& currentAppState() const { return currentAppState_; }

  // True when the event's key is the key of a binding that is not modifier-only (modifiers not compared).
  bool isBoundKey(const platform::InputEvent& event) const;

  // Timing rules.
  static constexpr platform::Scheduler::Duration pushPressThreshold = std::chrono::milliseconds(200);
  static constexpr platform::Scheduler::Duration fnDoubleTapInterval = std::chrono::milliseconds(400);
  static constexpr platform::Scheduler::Duration releaseDelay = std::chrono::milliseconds(150);

 private:
  void handleFlagsChanged(const platform::InputEvent& event);
  void handleKeyDown(const platform::InputEvent& event);
  void handleKeyUp(const platform::InputEvent& event);
  void handleMouseDown(const platform::InputEvent& event);
  void pushKeyDown();
  void pushKeyUp(const platform::InputEvent& event);
  void pushKeyPressed();
  void handsFreeKeyPressed();
  void triggerHandsFree();
  void awaitDoubleTapRelease(std::uint16_t keyCode);
  // Runs the double tap waiting for `releasedKey` to come up; false when none was.
  bool confirmDoubleTap(std::uint16_t releasedKey);
  void cancelPendingHold();
  bool lastPressIsRecent() const;
  void send(KeyAction action);
  void dismissBalloon();

  AppSettings& appSettings_;
  platform::InputMonitor& monitor_;
  platform::Scheduler& scheduler_;
  platform::Logger logger_;

  std::unique_ptr<platform::MonitorToken> flagsMonitor_;
  std::unique_ptr<platform::MonitorToken> keyDownMonitor_;
  std::unique_ptr<platform::MonitorToken> keyUpMonitor_;
  std::unique_ptr<platform::MonitorToken> mouseDownMonitor_;
  std::vector<std::unique_ptr<platform::MonitorToken>> localMonitors_;
  bool isPushKeyActive_ = false;
  std::unique_ptr<platform::Timer> fnReleaseTimer_;
  std::unique_ptr<platform::Timer> pushPressTimer_;
  std::optional<platform::Scheduler::TimePoint> lastFnPressTime_;
  std::optional<std::uint16_t> doubleTapKey_;  // the second press of a double tap, still down
  std::unique_ptr<platform::MonitorToken> activationObserver_;
  AppState currentAppState_;
};

}  // namespace sorvane
