#pragma once
// The tray icon over QSystemTrayIcon (StatusNotifierItem on desktops with a watcher, else the XEmbed tray). Main
// thread only.

#include "platform/TrayIcon.h"

#include <memory>

class QSystemTrayIcon;

namespace sorvane::platform {

class QtTrayIcon final : public TrayIcon {
 public:
  QtTrayIcon();
  ~QtTrayIcon() override;

  bool isAvailable() const override;
  void setIcon(const QString& resource) override;
  void setToolTip(const QString& text) override;
  void setVisible(bool visible) override;
  bool isVisible() const override;
  void setContextMenu(QMenu* menu) override;

 private:
  std::unique_ptr<QSystemTrayIcon> tray_;
};

}  // namespace sorvane::platform
