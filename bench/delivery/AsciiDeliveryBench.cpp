// Typed and pasted delivery of 2,000 ASCII characters on a private Xvfb desktop with the Qt target window, through
// the real XTEST sender: the figures that the sending guard's work (target checks, modifier handling, one guard
// per burst) must not make slower. Each figure is the median of several runs, measured from the call until the
// service is idle again (for a paste: until the target has read the clipboard after the shortcut). The program
// uses only what the delivery service has long offered, so the same source measures an older build beside a
// newer one.

#include "src/delivery/ClipboardService.h"

#include "TargetWindowClient.h"
#include "XSession.h"
#include "platform/QtScheduler.h"
#include "platform/SyntheticInputGuard.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeSettingsPanelOpener.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/linux/LinuxPermissionProbe.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/XTestKeySender.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using namespace sorvane;
using Clock = std::chrono::steady_clock;

void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

bool waitIdle(delivery::ClipboardService& service) {
  QElapsedTimer timer;
  timer.start();
  while (!service.isIdle()) {
    if (timer.elapsed() > 60000) return false;
    pump();
  }
  return true;
}

QString asciiText() {
  const QString piece = QStringLiteral("The meeting moves to Thursday at 10, room 4B; bring the notes. ");
  QString text;
  while (text.size() < 2000) text += piece;
  return text.left(2000);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  testkit::XSession desktop;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);

  platform::SyntheticInputGuard guard;
  platform::XTestKeySender xtest(guard);
  platform::QtClipboard clipboard;
  platform::LinuxPermissionProbe probe;
  platform::FakeAlerts alerts;
  platform::FakeSettingsPanelOpener panels;
  platform::QtScheduler scheduler;
  platform::FakeSystemLog log;
  delivery::ClipboardService service({clipboard, xtest, probe, alerts, panels, scheduler},
                                     platform::Logger(QStringLiteral("ClipboardService"), log));

  const QString text = asciiText();
  constexpr int kRuns = 7;
  std::vector<double> typeTimes, pasteTimes;
  for (int run = 0; run < kRuns; ++run) {
    testkit::TargetWindowClient::Options options;
    options.focus = "area";
    testkit::TargetWindowClient target(desktop, options, pump);

    auto start = Clock::now();
    service.typeText(text);
    if (!waitIdle(service)) return 1;
    typeTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!target.waitFor([&](const QJsonObject& s) { return s.value("area").toString() == text; }, pump,
                        std::chrono::seconds(30))) {
      std::fprintf(stderr, "typed text did not arrive intact\n");
      return 1;
    }

    start = Clock::now();
    service.copyAndPaste(text);
    if (!waitIdle(service)) return 1;
    pasteTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!target.waitFor([&](const QJsonObject& s) { return s.value("area").toString() == text + text; }, pump,
                        std::chrono::seconds(30))) {
      std::fprintf(stderr, "pasted text did not arrive intact\n");
      return 1;
    }
  }
  if (!log.messages(platform::LogLevel::Error).isEmpty()) {
    std::fprintf(stderr, "errors were logged during the runs\n");
    return 1;
  }
  std::printf("ascii units: %lld, runs: %d (medians)\n", static_cast<long long>(text.size()), kRuns);
  std::printf("typed: %.1f ms\npaste until read: %.1f ms\n", median(typeTimes) * 1000, median(pasteTimes) * 1000);
  return 0;
}
