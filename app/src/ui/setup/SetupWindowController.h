#pragma once
// The first-run setup wizard's window. The shell creates it with a view model and its onFinish, lets it build the
// window (show), and centres and raises it itself. Closing the window before the wizard is finished reports
// onClose: with no tray item or menu yet, the application has no other way to be quit. The window fits the
// screen's available area. Main thread only.

#include "src/ui/CloseReportingWindow.h"
#include "src/ui/setup/SetupViewModel.h"

#include <QPointer>

#include <functional>
#include <memory>

namespace sorvane {

class SetupWindowController {
 public:
  static constexpr QSize kContentSize{1200, 900};
  static constexpr QSize kMinimumSize{1000, 600};
  static constexpr QSize kMaximumSize{1920, 1080};

  // The model's onFinish is set to this controller's `onFinish`.
  SetupWindowController(std::unique_ptr<SetupViewModel> viewModel, std::function<void()> onFinish);
  ~SetupWindowController();

  QWidget* window() const { return window_; }
  SetupViewModel& viewModel() { return *viewModel_; }
  std::function<void()> onFinish;
  // The user closed the window before finishing; the shell quits.
  std::function<void()> onClose;

  // Builds the window, titled "Setup", and keeps it in window(); does not centre or raise it.
  void show();
  // The user finished the last page: the model's finish (login item, stored completion), the window hidden, then
  // onFinish.
  void finish();

 private:
  std::unique_ptr<SetupViewModel> viewModel_;
  QPointer<CloseReportingWindow> window_;
};

}  // namespace sorvane
