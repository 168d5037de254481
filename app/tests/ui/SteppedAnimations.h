#pragma once
// Drives Qt's animations (QVariantAnimation, QPropertyAnimation) on a clock the test moves, in place of the
// screen's refresh: while an object lives, animations advance only in step().
//
//   test::SteppedAnimations animations;
//   QVariantAnimation fade; fade.setDuration(200); ...; fade.start();
//   animations.step(100ms);   // half-way
//   animations.step(100ms);   // finished
//
// One at a time, on the main thread.

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QCoreApplication>

#include <chrono>

namespace sorvane::test {

class SteppedAnimations : public QAnimationDriver {
 public:
  SteppedAnimations() { install(); }
  ~SteppedAnimations() override { uninstall(); }
  SteppedAnimations(const SteppedAnimations&) = delete;
  SteppedAnimations& operator=(const SteppedAnimations&) = delete;

  // Lets animations started since the last step register (Qt does that over two turns of the event loop), moves
  // the clock and advances every running animation to it.
  void step(std::chrono::milliseconds by) {
    for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();
    now_ += by.count();
    advance();
  }

  // Qt restarts the driver whenever an animation starts after all had stopped, and reads elapsed() as the time
  // since that start: counted from the last start, a new animation begins at its first frame.
  void start() override {
    startedAt_ = now_;
    QAnimationDriver::start();
  }
  qint64 elapsed() const override { return now_ - startedAt_; }

 private:
  qint64 now_ = 0;
  qint64 startedAt_ = 0;
};

}  // namespace sorvane::test
