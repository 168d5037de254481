#pragma once
// Lets the user move a top-level window by dragging any part of it that does not take the mouse itself (labels,
// pictures, empty space): a left press there hands the move to the window manager (QWindow::startSystemMove),
// which follows the pointer until the button comes up. Buttons, fields and other controls keep their presses.
//
//   moveByBackground(*window);   // once, after the window's content is built
//
// Main thread only.

class QWidget;

namespace sorvane {

void moveByBackground(QWidget& window);

}  // namespace sorvane
