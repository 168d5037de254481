#pragma once
// A top-level window that tells its controller when it has been closed, after QWidget's own handling. A controller
// that goes away first sets `closed` to null, so a close that comes later reaches nothing.

#include <QCloseEvent>
#include <QWidget>

#include <functional>

namespace sorvane {

class CloseReportingWindow : public QWidget {
 public:
  std::function<void()> closed;

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    // A copy: the report may replace or clear `closed`.
    if (auto report = closed) report();
  }
};

}  // namespace sorvane
