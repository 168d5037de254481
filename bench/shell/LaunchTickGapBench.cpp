// How long the main thread is held during the application's launch. A 30 Hz probe timer runs on the main thread
// while the delegate launches with the running application's services (offscreen, private settings), then while it
// sits idle; the figure is the longest gap between two probe ticks in each phase. Goal: launch gap <= 3 x idle gap.
//
//   build/bench/shell/shell_launch_bench [runs]
#include "src/core/Types.h"
#include "src/shell/AppDelegate.h"
#include "src/shell/ApplicationServices.h"
#include "platform/QtScheduler.h"
#include "platform/SystemLog.h"
#include "platform/fake/MemoryUserDefaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

struct Gaps {
  double launchMs = 0;
  double idleMs = 0;
};

Gaps measure() {
  using namespace sorvane;
  platform::MemoryUserDefaults defaults;
  defaults.setBool(QStringLiteral("setup.isCompleted"), true);
  defaults.setBool(QStringLiteral("settings.hasCompletedTutorial"), true);
  defaults.setBool(QStringLiteral("settings.usageStatsConsentAsked"), true);
  QTemporaryDir folder;
  platform::QtScheduler scheduler;
  ApplicationServices services;

  QElapsedTimer clock;
  double last = 0;
  double longest = 0;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  probe.setInterval(33);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const double now = clock.nsecsElapsed() / 1e6;
    longest = std::max(longest, now - last);
    last = now;
  });
  auto phase = [&](int ms) {
    longest = 0;
    last = clock.nsecsElapsed() / 1e6;
    QElapsedTimer spent;
    spent.start();
    while (spent.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return longest;
  };
  clock.start();
  probe.start();

  Gaps gaps;
  AppDelegate delegate(AppDelegate::Environment{services, defaults, scheduler, folder.path(),
                                                platform::SystemLog::standard(), nullptr});
  delegate.applicationDidFinishLaunching();
  gaps.launchMs = phase(3000);
  gaps.idleMs = phase(3000);
  delegate.applicationShouldTerminate();
  return gaps;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::printf("run  launch-gap-ms  idle-gap-ms  ratio\n");
  double worst = 0;
  for (int run = 1; run <= runs; ++run) {
    const Gaps gaps = measure();
    const double ratio = gaps.launchMs / std::max(gaps.idleMs, 1e-3);
    worst = std::max(worst, ratio);
    std::printf("%3d  %13.1f  %11.1f  %5.2f\n", run, gaps.launchMs, gaps.idleMs, ratio);
  }
  std::printf("worst ratio %.2f (goal <= 3.00): %s\n", worst, worst <= 3.0 ? "met" : "NOT met");
  return 0;
}
