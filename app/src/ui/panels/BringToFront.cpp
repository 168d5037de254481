/*
 * Restores, shows and activates a window, with an overload that centres it first and then does the
 * same.
 */
#include "src/ui/panels/BringToFront.h"

#include "src/ui/panels/CenterOnScreen.h"

#include <QWidget>

namespace sorvane {

void bringToFront(QWidget* window) {
  if (!window) return;
  // Clears the minimised flag alone, so a maximised window stays maximised.
  window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
  window->show();
  window->raise();
  window->activateWindow();
}

void bringToFront(QWidget* window, platform::Displays& displays) {
  if (!window) return;
  centerOnScreen(window, displays);
  bringToFront(window);
}

}  // namespace sorvane
