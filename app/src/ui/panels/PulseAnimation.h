#pragma once
// A breathing value for the bar's decorative pulses: while running it swings 0 -> 1 -> 0 with ease-in-out over
// `halfPeriod` each way, forever; stopped, it settles back to 0 over a short ease-in-out. `onChange` runs at every
// step (the owner repaints). Main thread only.

#include <QEasingCurve>
#include <QObject>
#include <QVariantAnimation>

#include <chrono>
#include <functional>

namespace sorvane {

class PulseAnimation : public QObject {
 public:
  PulseAnimation(std::chrono::milliseconds halfPeriod, std::function<void()> onChange, QObject* parent = nullptr);

  // Starts or stops the pulse; repeated calls with the same value change nothing.
  void setRunning(bool running);
  bool isRunning() const { return running_; }
  // 0 (rest) ... 1 (fully pulsed).
  double value() const { return value_; }

  // ease-in-ease-out (0.42, 0)(0.58, 1) and ease-out (0, 0)(0.58, 1).
  static QEasingCurve easeInOut();
  static QEasingCurve easeOut();

 private:
  void settle();

  std::chrono::milliseconds halfPeriod_;
  std::function<void()> onChange_;
  QVariantAnimation animation_;
  bool running_ = false;
  double value_ = 0;
  double settleFrom_ = 0;
};

}  // namespace sorvane
