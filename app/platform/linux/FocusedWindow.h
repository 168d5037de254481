#pragma once
// Which window has the keyboard focus, as a window manager sees it.
//
// Thread-safety: uses the display from its owning thread.

#include <optional>

struct _XDisplay;  // Xlib's Display, declared here so that Xlib's macros stay out of includers

namespace sorvane::platform {

// The EWMH active window (_NET_ACTIVE_WINDOW on the root); no value without a window manager that sets it or
// when no window is active.
std::optional<unsigned long> activeWindow(_XDisplay* display);

// The window that has the keyboard focus: the active window, else the top-level window (a child of the root)
// holding the input focus. No value when the focus is on no window (None, PointerRoot or the root).
std::optional<unsigned long> focusedWindow(_XDisplay* display);

}  // namespace sorvane::platform
