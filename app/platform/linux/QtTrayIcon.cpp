/*
 * Forwards a tray icon's operations to one QSystemTrayIcon, which this object owns.
 */
#include "platform/linux/QtTrayIcon.h"

#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

namespace sorvane::platform {

QtTrayIcon::QtTrayIcon() : tray_(std::make_unique<QSystemTrayIcon>()) {}

QtTrayIcon::~QtTrayIcon() {
  tray_->hide();
  // The tray icon does not own its menu, so the menu is detached here and left to its owner.
  tray_->setContextMenu(nullptr);
}

bool QtTrayIcon::isAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

// An empty path clears the icon by setting a null one.
void QtTrayIcon::setIcon(const QString& resource) { tray_->setIcon(resource.isEmpty() ? QIcon() : QIcon(resource)); }

void QtTrayIcon::setToolTip(const QString& text) { tray_->setToolTip(text); }

void QtTrayIcon::setVisible(bool visible) { tray_->setVisible(visible); }

bool QtTrayIcon::isVisible() const { return tray_->isVisible(); }

void QtTrayIcon::setContextMenu(QMenu* menu) { tray_->setContextMenu(menu); }

}  // namespace sorvane::platform
