#include "platform/QtScheduler.h"

#include <QTimer>

#include <stdexcept>

namespace sorvane::platform {
namespace {

// QTimer counts whole milliseconds; rounding up keeps a timer from firing before its delay.
int toTimerMs(Scheduler::Duration d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  if (ms <= 0) return 0;
  if (ms > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  return static_cast<int>(ms);
}

class QtTimer final : public Timer {
 public:
  QtTimer(int ms, bool repeat, std::function<void()> action)
      : timer_(new QTimer), action_(std::make_shared<std::function<void()>>(std::move(action))), repeat_(repeat) {
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setSingleShot(!repeat);
    timer_->setInterval(ms);
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] { fire(); });
    timer_->start();
  }

  ~QtTimer() override {
    cancel();
    // The handle may be destroyed from inside its own timeout signal: let the event loop delete the QTimer.
    timer_->disconnect();
    timer_->deleteLater();
  }

  void cancel() override {
    active_ = false;
    timer_->stop();
  }

  bool isActive() const override { return active_; }

 private:
  void fire() {
    if (!active_) return;
    if (!repeat_) active_ = false;
    // Hold the action while it runs: it may destroy this handle.
    const std::shared_ptr<std::function<void()>> action = action_;
    (*action)();
  }

  QTimer* timer_;
  std::shared_ptr<std::function<void()>> action_;
  bool repeat_;
  bool active_ = true;
};

}  // namespace

Scheduler::TimePoint QtScheduler::now() const { return Clock::now(); }

std::unique_ptr<Timer> QtScheduler::singleShot(Duration delay, std::function<void()> action) {
  return std::make_unique<QtTimer>(toTimerMs(delay), false, std::move(action));
}

std::unique_ptr<Timer> QtScheduler::repeating(Duration interval, std::function<void()> action) {
  if (interval <= Duration::zero()) throw std::invalid_argument("a repeating timer needs a positive interval");
  return std::make_unique<QtTimer>(toTimerMs(interval), true, std::move(action));
}

}  // namespace sorvane::platform
