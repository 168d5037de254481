#pragma once
// The application's icon in the desktop's tray (a StatusNotifierItem where a watcher runs, else the XEmbed tray):
// an image, a tooltip and a context menu. Desktops without a tray show nothing; isAvailable() says so. Main
// thread only.

#include <QString>

class QMenu;

namespace sorvane::platform {

class TrayIcon {
 public:
  virtual ~TrayIcon() = default;

  virtual bool isAvailable() const = 0;
  // The image from a resource file (":/icons/idle.svg"); empty shows none.
  virtual void setIcon(const QString& resource) = 0;
  virtual void setToolTip(const QString& text) = 0;
  virtual void setVisible(bool visible) = 0;
  virtual bool isVisible() const = 0;
  // The menu that opens on the icon (not taken: it must outlive its use here; none removes it).
  virtual void setContextMenu(QMenu* menu) = 0;
};

}  // namespace sorvane::platform
