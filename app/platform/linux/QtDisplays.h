#pragma once
// The displays of the running desktop through Qt's screens (QScreen) and, on X11, the window server: a display's
// name is QScreen::name(), its visible frame Qt's available geometry (with several monitors, where Qt reports the
// whole monitor, the monitor without the docks' _NET_WM_STRUT_PARTIAL), the pointer is QCursor::pos(); compositing
// is an owned _NET_WM_CM_S<n> selection, and stacking below a sibling is one ConfigureWindow request. Changes are
// Qt's screen signals plus, on X11, every change of the root window's _NET_WORKAREA (a dock came, went or moved,
// which Qt does not report with several monitors). On another platform (offscreen in tests) there is no compositing
// check (taken as compositing) and no stacking. Main thread only.

#include "platform/Displays.h"

#include <memory>

class QScreen;

namespace sorvane::platform {

class QtDisplays final : public Displays {
 public:
  QtDisplays();
  ~QtDisplays() override;

  std::vector<Display> displays() const override;
  ScreenPoint mouseLocation() const override;
  std::optional<QString> keyWindowDisplay() const override;
  bool isCompositing() const override;
  void stackBelow(QWidget& window, QWidget& sibling) override;

 protected:
  int flipLine() const override;

 private:
  class WorkAreaWatcher;

  void watch(QScreen* screen);

  std::unique_ptr<WorkAreaWatcher> workArea_;
};

}  // namespace sorvane::platform
