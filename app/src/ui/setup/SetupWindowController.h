#pragma once
// The first-run setup wizard's window. The shell creates it with a view model and its onFinish, lets it build the
// window (show), and centres and raises it itself. The wizard's pages are a placeholder until the wizard is built:
// its one button finishes the wizard. Main thread only.

#include "src/ui/setup/SetupViewModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace sorvane {

class SetupWindowController {
 public:
  static constexpr QSize kContentSize{1200, 900};
  static constexpr QSize kMinimumSize{1000, 600};
  static constexpr QSize kMaximumSize{1920, 1080};

  SetupWindowController(std::unique_ptr<SetupViewModel> viewModel, std::function<void()> onFinish);
  ~SetupWindowController();

  QWidget* window() const { return window_; }
  SetupViewModel& viewModel() { return *viewModel_; }
  std::function<void()> onFinish;

  // Builds the window and keeps it in window(); does not centre or raise it.
  void show();
  // The user finished the last page: setup is stored as completed, then onFinish.
  void finish();

 private:
  std::unique_ptr<SetupViewModel> viewModel_;
  QPointer<QWidget> window_;
};

}  // namespace sorvane
