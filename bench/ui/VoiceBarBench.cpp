// Voice bar benchmarks (offscreen):
//   BM_AnalyzerFrame       one frame of the voice-level animation, 62 x 22 at device pixel ratio 2 (the clock
//                          advancing 1/60 s per frame); goal: at most 1.3 x BM_BareSevenRects of the same run and at
//                          most 0.5 % of 1/60 s (83 us).
//   BM_BareSevenRects      the floor: a bare QPainter loop over seven rounded rectangles of the same sizes and fills.
//   BM_IdleBarTimerEvents  the idle bar with the key-hint balloon shown, 10 s of event loop on the Qt scheduler:
//                          counts the timer events; goal: at most 1.1 x the follower's 0.5 s poll (22).
#include "src/ui/panels/AnalyzerClock.h"
#include "src/ui/panels/BalloonWindowController.h"
#include "src/ui/panels/FloatingWindowController.h"
#include "src/ui/panels/VoiceAnalyzerView.h"
#include "platform/QtScheduler.h"
#include "platform/fake/FakeDisplays.h"
#include "platform/fake/MemoryUserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>

namespace sorvane {
namespace {

QImage canvas() {
  QImage image(QSize(62, 22) * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  return image;
}

void BM_AnalyzerFrame(benchmark::State& state) {
  QImage image = canvas();
  AnalyzerClock clock;
  auto now = platform::Scheduler::TimePoint{} + std::chrono::hours(1);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    VoiceAnalyzerView::drawFrame(painter, QSizeF(62, 22), clock, now, 0.6f);
    now += std::chrono::microseconds(16667);
  }
  benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_AnalyzerFrame);

void BM_BareSevenRects(benchmark::State& state) {
  QImage image = canvas();
  constexpr std::array<double, 7> heights{8, 10, 11, 13, 4, 4, 7};
  const QColor blue = QColor::fromRgbF(52 / 255.f, 120 / 255.f, 246 / 255.f, 0.92f);
  const QColor cyan = QColor::fromRgbF(60 / 255.f, 190 / 255.f, 220 / 255.f, 0.85f);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (std::size_t i = 0; i < heights.size(); ++i) {
      painter.setBrush(i % 2 == 0 ? blue : cyan);
      painter.drawRoundedRect(QRectF(double(i) * 9.88, (22 - heights[i]) / 2, 3, heights[i]), 1.5, 1.5);
    }
  }
  benchmark::DoNotOptimize(image.constBits());
}
BENCHMARK(BM_BareSevenRects);

// Counts the timer events every object of the application receives.
class TimerEventCounter : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Timer) ++count;
    return false;
  }
};

void BM_IdleBarTimerEvents(benchmark::State& state) {
  platform::FakeDisplays displays({{"A", {0, 0, 1440, 900}, {0, 0, 1440, 875}}});
  displays.mouse = {100, 500};
  platform::QtScheduler scheduler;
  platform::MemoryUserDefaults defaults;
  AppSettings settings(defaults);
  FloatingWindowController bar(displays, scheduler, settings);
  bar.buildPanel();
  bar.barState().setAppState(AppState::of(AppState::Kind::idle));
  bar.barState().setShowBalloon(true);
  bar.panel()->orderFront();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  TimerEventCounter counter;
  for (auto _ : state) {
    QCoreApplication::instance()->installEventFilter(&counter);
    QElapsedTimer elapsed;
    elapsed.start();
    while (elapsed.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    QCoreApplication::instance()->removeEventFilter(&counter);
  }
  state.counters["timer_events"] = counter.count;
  state.counters["polls"] = 10.0 / 0.5;
  state.counters["balloon_shown"] = bar.balloonWindow()->panel() && bar.balloonWindow()->panel()->isVisible();
}
BENCHMARK(BM_IdleBarTimerEvents)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  ::benchmark::Initialize(&argc, argv);
  ::benchmark::RunSpecifiedBenchmarks();
  ::benchmark::Shutdown();
  return 0;
}
