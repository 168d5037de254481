#pragma once
// The one-time usage-statistics consent dialog. Participation starts chosen. "Next" or closing the window finishes
// it with the current choice; close() finishes it without reporting one. Main thread only.

#include "platform/Displays.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace sorvane {

class UsageConsentWindowController {
 public:
  // `displays` must outlive the controller.
  explicit UsageConsentWindowController(platform::Displays& displays) : displays_(displays) {}
  ~UsageConsentWindowController();

  bool consented() const { return consented_; }
  void setConsented(bool consented) { consented_ = consented; }
  QWidget* window() const { return window_; }
  bool isFinished() const { return finished_; }

  // Stores the completion (called once with the choice) and shows the dialog centred and activated.
  void show(std::function<void(bool participate)> completion);
  // The user's "Next" (or the window's close button): reports the current choice once.
  void finish();
  // Finishes without reporting a choice and hides the window.
  void close();

 private:
  platform::Displays& displays_;
  bool consented_ = true;
  bool finished_ = false;
  std::function<void(bool)> completion_;
  QPointer<QWidget> window_;
};

}  // namespace sorvane
