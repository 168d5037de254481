#pragma once
// A tray icon for tests: keeps what the desktop would show (image, tooltip, visibility, menu); `available` is
// what the test sets.

#include "platform/TrayIcon.h"

#include <QPointer>
#include <QMenu>

namespace sorvane::platform {

class FakeTrayIcon final : public TrayIcon {
 public:
  bool available = true;
  QString icon;
  QString toolTip;
  bool visible = false;
  QPointer<QMenu> menu;

  bool isAvailable() const override { return available; }
  void setIcon(const QString& resource) override { icon = resource; }
  void setToolTip(const QString& text) override { toolTip = text; }
  void setVisible(bool shown) override { visible = shown; }
  bool isVisible() const override { return visible; }
  void setContextMenu(QMenu* m) override { menu = m; }
};

}  // namespace sorvane::platform
