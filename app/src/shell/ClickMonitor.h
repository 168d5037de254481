#pragma once
// Calls `onClick` for every press of a mouse button anywhere on the desktop, on another application's windows (a
// global monitor) and on ours (a local one), while it lives. The wheel, which X11 reports as buttons 4 to 7, does
// not count. Main thread only; `monitor` must outlive it.

#include "platform/InputMonitor.h"

#include <QObject>

#include <functional>
#include <memory>

namespace sorvane {

class ClickMonitor final : public QObject {
 public:
  ClickMonitor(platform::InputMonitor& monitor, std::function<void()> onClick);

 private:
  std::unique_ptr<platform::MonitorToken> global_;
  std::unique_ptr<platform::MonitorToken> local_;
};

}  // namespace sorvane
