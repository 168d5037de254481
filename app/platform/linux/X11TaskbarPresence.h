#pragma once
// Taskbar presence on X11: with presence off, every ordinary top-level window of ours carries
// _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER (an EWMH state request to the window manager), windows
// shown later included. Without an X11 connection (Wayland) it only keeps the flag. Main thread only.

#include "platform/TaskbarPresence.h"

#include <QObject>

class QWidget;

namespace sorvane::platform {

class X11TaskbarPresence final : public QObject, public TaskbarPresence {
  Q_OBJECT
 public:
  explicit X11TaskbarPresence(QObject* parent = nullptr);
  ~X11TaskbarPresence() override;

  void setShown(bool shown) override;
  bool isShown() const override { return shown_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply(QWidget* window) const;

  bool shown_ = true;
};

}  // namespace sorvane::platform
