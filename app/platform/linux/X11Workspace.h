#pragma once
// Workspace of an X11 desktop with an EWMH window manager: the frontmost application is the owner (_NET_WM_PID) of
// _NET_ACTIVE_WINDOW, named by its desktop entry or else its window class; the windows on screen come from
// _NET_CLIENT_LIST_STACKING (viewable, not of the desktop type); pictures are the window's pixels read with GetImage
// (depth 24 or 32; what lies over the window on screen is in them).
//
// Thread-safety: any thread (one X connection of its own, which XCB makes safe to share).

#include "platform/Workspace.h"
#include "platform/linux/DesktopEntries.h"

#include <QByteArray>

#include <memory>

namespace sorvane::platform {

class X11Workspace final : public Workspace {
 public:
  // `displayName` empty: $DISPLAY. Without an X server every answer is empty or an error.
  explicit X11Workspace(QByteArray displayName = {}, DesktopEntries entries = DesktopEntries());
  ~X11Workspace() override;
  X11Workspace(const X11Workspace&) = delete;
  X11Workspace& operator=(const X11Workspace&) = delete;

  std::optional<RunningApplication> frontmostApplication() override;
  int64_t ownPid() const override;
  quillon::Expected<std::vector<WindowOnScreen>, QString> windowsOnScreen() override;
  quillon::Expected<QImage, QString> grabWindow(const WindowOnScreen& window) override;

 private:
  struct Connection;
  std::unique_ptr<Connection> x_;
  DesktopEntries entries_;
};

}  // namespace sorvane::platform
