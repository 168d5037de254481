/*
 * Each query opens its own connection to the named display, reads the keyboard state and closes
 * the connection again.
 */
#include "X11State.h"

#include "platform/linux/KeyboardLayout.h"

#include <X11/Xlib.h>

namespace sorvane::delivery::test {

std::vector<int> keysDown(const std::string& display) {
  std::vector<int> down;
  Display* d = XOpenDisplay(display.c_str());
  // No keycode is -1, so a failed connection cannot pass for a keyboard with nothing held.
  if (!d) return {-1};
  char state[32];
  XQueryKeymap(d, state);
  // X keycodes start at 8. Keycode 38, for example, is bit 6 of byte 4.
  for (int kc = 8; kc < 256; ++kc)
    if (state[kc / 8] & (1 << (kc % 8))) down.push_back(kc);
  XCloseDisplay(d);
  return down;
}

std::size_t unboundKeycodeCount(const std::string& display) {
  Display* d = XOpenDisplay(display.c_str());
  if (!d) return 0;
  auto layout = platform::KeyboardLayout::current(d);
  const std::size_t count = layout ? layout->unboundKeycodes().size() : 0;
  XCloseDisplay(d);
  return count;
}

}  // namespace sorvane::delivery::test
