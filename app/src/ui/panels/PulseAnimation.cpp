/*
 * Drives one value from a single QVariantAnimation that serves both the endless pulse and the fade
 * after it. setRunning sets up the animation for one or the other, and the valueChanged handler
 * reads running_ to tell which formula applies.
 */
#include "src/ui/panels/PulseAnimation.h"

#include <QPointF>

namespace sorvane {

namespace {
constexpr int kSettleMs = 350;
}

QEasingCurve PulseAnimation::easeInOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

QEasingCurve PulseAnimation::easeOut() {
  QEasingCurve curve(QEasingCurve::BezierSpline);
  curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
  return curve;
}

PulseAnimation::PulseAnimation(std::chrono::milliseconds halfPeriod, std::function<void()> onChange, QObject* parent)
    : QObject(parent), halfPeriod_(halfPeriod), onChange_(std::move(onChange)) {
  animation_.setStartValue(0.0);
  animation_.setEndValue(1.0);
  QObject::connect(&animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    const double progress = v.toDouble();
    static const QEasingCurve curve = easeInOut();
    if (running_) {
      // One loop is 0 -> 1 -> 0: the first half rises, the second falls.
      const double swing = progress < 0.5 ? progress * 2 : (1 - progress) * 2;
      // Progress 0.25 and 0.75 both give a swing of 0.5, so the fall mirrors the rise.
      value_ = curve.valueForProgress(swing);
    } else {
      value_ = settleFrom_ * (1 - curve.valueForProgress(progress));
    }
    if (onChange_) onChange_();
  });
}

void PulseAnimation::setRunning(bool running) {
  if (running == running_) return;
  // Set before the animation restarts, because the handler picks its formula by it.
  running_ = running;
  animation_.stop();
  if (running) {
    // One loop holds both halves: a half period of 1000 ms makes a loop of 2000 ms.
    animation_.setDuration(int(halfPeriod_.count() * 2));
    animation_.setLoopCount(-1);
    animation_.start();
    return;
  }
  settle();
}

void PulseAnimation::settle() {
  // Kept apart because value_ is overwritten at each step of the fade.
  settleFrom_ = value_;
  if (settleFrom_ <= 0) return;
  animation_.setDuration(kSettleMs);
  animation_.setLoopCount(1);
  animation_.start();
}

}  // namespace sorvane
