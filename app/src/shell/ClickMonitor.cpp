/*
 * Reports mouse presses both outside and inside our own windows by registering one global and one
 * local monitor.
 */
#include "src/shell/ClickMonitor.h"

namespace sorvane {

namespace {
// X numbers scrolling as buttons 4 to 7: 5 fails both tests, side button 8 passes.
bool isClick(const platform::InputEvent& event) { return event.button <= 3 || event.button >= 8; }
}  // namespace

ClickMonitor::ClickMonitor(platform::InputMonitor& monitor, std::function<void()> onClick) {
  global_ = monitor.addGlobalMonitor(platform::InputMonitor::mouseDown, [onClick](const platform::InputEvent& event) {
    if (isClick(event)) onClick();
  });
  local_ = monitor.addLocalMonitor(platform::InputMonitor::mouseDown, [onClick](const platform::InputEvent& event) {
    if (isClick(event)) onClick();
    return platform::InputMonitor::Disposition::passOn;
  });
}

}  // namespace sorvane
