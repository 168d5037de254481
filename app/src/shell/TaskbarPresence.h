#pragma once
// Whether our windows appear in the taskbar and window switchers: the Linux form of the Dock icon's activation
// policy. With presence off, every top-level window of ours carries _NET_WM_STATE_SKIP_TASKBAR and
// _NET_WM_STATE_SKIP_PAGER, windows shown later included. Only on X11; elsewhere it does nothing. Main thread.

#include <QObject>

class QWidget;

namespace sorvane {

class TaskbarPresence : public QObject {
  Q_OBJECT
 public:
  explicit TaskbarPresence(QObject* parent = nullptr);
  ~TaskbarPresence() override;

  void setShown(bool shown);
  bool isShown() const { return shown_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void apply(QWidget* window) const;

  bool shown_ = true;
};

}  // namespace sorvane
