#pragma once
// The "Getting Started" tutorial window: 640 wide, as high as the primary screen's available height less 80 (360
// ... 620), not resizable; its content is TutorialView over a TutorialModel with the full step list. It reports the
// window becoming and stopping being the active window, and once, when it closes, whether the last step was
// reached. "Start dictating" on the last step closes the window like its close button.
//
//   TutorialWindowController tutorial(&barState, defaults, scheduler);
//   tutorial.onKeyWindowChange = [&](bool isKey) { keys.setLocalMonitorsEnabled(isKey); };
//   tutorial.onClose = [&](bool completed) { ... };   // after the controller has detached itself from the window
//   tutorial.buildWindow();                           // the owner centres, shows and raises window()
//
// After the close the controller gets no further window events; a new tutorial needs a new controller.
// Main thread only; `barState` (optional), `defaults` and `scheduler` must outlive the controller.

#include "src/ui/panels/VoiceBarState.h"
#include "src/ui/setup/TutorialModel.h"

#include "platform/Scheduler.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace sorvane {

class TutorialView;

class TutorialWindowController {
 public:
  static constexpr int kWidth = 640;

  // `defaults`: the shortcuts and the replacement rules.
  TutorialWindowController(VoiceBarState* barState, platform::UserDefaults& defaults, platform::Scheduler& scheduler);
  ~TutorialWindowController();

  // The content height for a primary screen whose available area is `availableHeight` high (none: no screen).
  static int contentHeight(std::optional<int> availableHeight);

  TutorialModel& model() { return model_; }
  QWidget* window() const { return window_; }
  TutorialView* view() const;
  // Builds the window (not shown) and keeps it in window().
  void buildWindow();

  // True when the window becomes the active window, false when it stops being it and once more when it closes.
  std::function<void(bool)> onKeyWindowChange;
  // Once, when the window closes, with the model's `completed`.
  std::function<void(bool)> onClose;

 private:
  void windowClosed();

  TutorialModel model_;
  platform::Scheduler& scheduler_;
  QPointer<QWidget> window_;
  QPointer<TutorialView> view_;
};

}  // namespace sorvane
