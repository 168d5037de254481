#pragma once
// Brings a window of ours to the front with the keyboard focus: restored when minimised, shown, raised and
// activated; with `displays`, centred first on the display the user works on (centerOnScreen):
//
//   bringToFront(aboutWindow, displays);   // a window that opens
//   bringToFront(modalDialog);             // a window that is already where it belongs
//
// A null window is ignored. Main thread only.

#include "platform/Displays.h"

class QWidget;

namespace sorvane {

void bringToFront(QWidget* window);
void bringToFront(QWidget* window, platform::Displays& displays);

}  // namespace sorvane
