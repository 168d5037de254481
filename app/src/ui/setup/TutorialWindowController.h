#pragma once
// The "Getting Started" tutorial window. Its model is linked to the voice bar's state. The practice steps are a
// placeholder until the tutorial is built: the window has a "Done" button, and closing it early leaves the tutorial
// uncompleted. Main thread only.

#include "src/ui/panels/VoiceBarState.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace sorvane {

class TutorialWindowController {
 public:
  explicit TutorialWindowController(VoiceBarState& barState);
  ~TutorialWindowController();

  QWidget* window() const { return window_; }
  void buildWindow();
  bool isCompleted() const { return completed_; }

  // True when the window becomes the keyboard window, false when it stops being it and when it closes.
  std::function<void(bool)> onKeyWindowChange;
  // Once, when the window closes, with whether the tutorial was completed.
  std::function<void(bool)> onClose;

  // Marks the tutorial completed and closes the window.
  void complete();

 private:
  void windowClosed();

  VoiceBarState& barState_;
  QPointer<QWidget> window_;
  bool completed_ = false;
  bool closeReported_ = false;
};

}  // namespace sorvane
