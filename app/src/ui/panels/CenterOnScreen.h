#pragma once
// Centres a window on the display the user works on:
//
//   centerOnScreen(window, displays);   // before the first show(), or any time later
//
// The display is the first, in the system's order, whose frame contains the pointer, else the first display; with
// no display the window stays where it is. The window's frame (decoration included) is centred on that display's
// visible frame; its size is not changed and the result is not clamped. A window that has not been shown yet has no
// decoration so far, so it is centred once more when it is first mapped, when the window manager's frame is known.
// Main thread only.

#include "platform/Displays.h"

class QWidget;

namespace sorvane {

void centerOnScreen(QWidget* window, platform::Displays& displays);

}  // namespace sorvane
