/*
 * Shows an alert as a modal message box and blocks until it is answered, then returns the index of
 * the clicked button in alert.buttons, or -1 when none of them was clicked.
 */
#include "platform/linux/MessageBoxAlerts.h"

#include <QMessageBox>
#include <QPushButton>

#include <vector>

namespace sorvane::platform {

int MessageBoxAlerts::runModal(const Alert& alert) {
  QMessageBox box;
  switch (alert.style) {
    case Alert::Style::informational: box.setIcon(QMessageBox::Information); break;
    case Alert::Style::warning: box.setIcon(QMessageBox::Warning); break;
    case Alert::Style::critical: box.setIcon(QMessageBox::Critical); break;
  }
  box.setText(alert.message);
  box.setInformativeText(alert.informativeText);
  // The dialog may lay its buttons out in the platform's own order, so the answer is looked up by
  // pointer in the order they were added.
  std::vector<QAbstractButton*> buttons;
  for (qsizetype i = 0; i < alert.buttons.size(); ++i) {
    // The first button is the default; the last one also answers Escape.
    const auto role = i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole;
    QPushButton* button = box.addButton(alert.buttons[i], role);
    if (i == 0) box.setDefaultButton(button);
    if (i + 1 == alert.buttons.size()) box.setEscapeButton(button);
    buttons.push_back(button);
  }
  box.exec();
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (box.clickedButton() == buttons[i]) return int(i);
  return -1;
}

}  // namespace sorvane::platform
