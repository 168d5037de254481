#pragma once
// Terminals paste with Ctrl+Shift+V (Ctrl+V is a control character to the program running inside). They are known
// by the class of their window (WM_CLASS).
//
// Thread-safety: isTerminalWindowClass is pure; focusedWindowClass uses the display from its owning thread.

#include <QString>

#include <optional>

struct _XDisplay;  // Xlib's Display, declared here so that Xlib's macros stay out of includers

namespace sorvane::platform {

struct WindowClass {
  QString instance;
  QString className;
};

// Whether a window of this class belongs to a terminal emulator that pastes with Ctrl+Shift+V.
bool isTerminalWindowClass(const WindowClass& windowClass);

// The class of the window that has the keyboard focus: the EWMH active window, else the input focus or its nearest
// ancestor that has a class. No value when neither has one.
std::optional<WindowClass> focusedWindowClass(_XDisplay* display);

}  // namespace sorvane::platform
