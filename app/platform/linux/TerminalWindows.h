#pragma once
// Terminals paste with Ctrl+Shift+V (Ctrl+V is a control character to the program running inside); xterm and the
// rxvt family have no such key and paste the PRIMARY selection with Shift+Insert. They are known by the class of
// their window (WM_CLASS): a list of known terminals, and names that say "terminal", end in "term" or hold
// "rxvt".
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

// Whether a window of this class belongs to a terminal emulator.
bool isTerminalWindowClass(const WindowClass& windowClass);

enum class PasteChord { ctrlV, ctrlShiftV, shiftInsert };
// The chord that pastes into a window of this class.
PasteChord pasteChordFor(const WindowClass& windowClass);
// "Ctrl+V", "Ctrl+Shift+V" or "Shift+Insert".
QString chordName(PasteChord chord);

// The class of the window that has the keyboard focus: the EWMH active window, else the input focus or its nearest
// ancestor that has a class. No value when neither has one.
std::optional<WindowClass> focusedWindowClass(_XDisplay* display);

}  // namespace sorvane::platform
