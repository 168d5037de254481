#pragma once
// The one-time usage-statistics consent dialog: an explanation, three notes, the choice between "Participate"
// (chosen at first) and "Don't participate", and "Next", which Return presses. "Next" or closing the window finishes
// it with the current choice, once; close() finishes it without reporting one. The window is 460 wide and as tall
// as its content. show() only builds the window; the caller places, shows and raises it. Main thread only.

#include <QPointer>
#include <QRadioButton>
#include <QWidget>

#include <functional>

namespace sorvane {

class UsageConsentWindowController {
 public:
  static constexpr int kWidth = 460;

  UsageConsentWindowController() = default;
  ~UsageConsentWindowController();

  bool consented() const { return consented_; }
  // Also selects the matching choice in the window.
  void setConsented(bool consented);
  QWidget* window() const { return window_; }
  bool isFinished() const { return finished_; }

  // Stores the completion (called once with the choice) and builds the dialog's window, not yet shown.
  void show(std::function<void(bool participate)> completion);
  // The user's "Next" (or Return, or the window's close button): hides the window, then reports the current choice,
  // once.
  void finish();
  // Finishes without reporting a choice and hides the window.
  void close();

 private:
  bool consented_ = true;
  bool finished_ = false;
  std::function<void(bool)> completion_;
  QPointer<QWidget> window_;
  QPointer<QRadioButton> participate_;
  QPointer<QRadioButton> decline_;
};

}  // namespace sorvane
