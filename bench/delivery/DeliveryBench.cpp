// Delivery speed on a private Xvfb desktop with the Qt target window:
//   typing 2,000 mixed UTF-16 units through XTEST against the same pacing with a sender that sends nothing
//   (goal: at most 1.5x), and pasting the same text against that typing time (goal: at most 0.1x).
// Each figure is the median of several runs, measured from the call until the service is idle again (for a paste:
// until the target has read the clipboard after the shortcut). Prints the figures and whether each goal holds.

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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

using namespace sorvane;
using Clock = std::chrono::steady_clock;

class NullKeySender final : public platform::KeySender {
 public:
  void beginDelivery() override {}
  std::optional<QString> pasteChord() override { return QStringLiteral("Ctrl+V"); }
  quillon::Expected<QString, platform::SendError> sendPaste(const std::function<void()>& chordSent) override {
    if (chordSent) chordSent();
    return QStringLiteral("Ctrl+V");
  }
  quillon::Expected<void, platform::SendError> typeChunk(const QString&) override { return {}; }
  void restoreKeymap() override {}
};

void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

bool waitIdle(delivery::ClipboardService& service) {
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!service.isIdle()) {
    if (Clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

// ASCII, Latin-1, kana, kanji, emoji and line feeds: 2,000 UTF-16 units.
QString mixedText() {
  const QString piece = QStringLiteral("Dictated naïve text, かなと漢字 🎉 ok 42.\n");
  QString text;
  while (text.size() + piece.size() <= 2000) text += piece;
  while (text.size() < 2000) text += QLatin1Char('x');
  return text;
}

int fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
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
  NullKeySender null;
  platform::QtClipboard clipboard;
  platform::LinuxPermissionProbe probe;
  platform::FakeAlerts alerts;
  platform::FakeSettingsPanelOpener panels;
  platform::QtScheduler scheduler;
  platform::FakeSystemLog log;
  delivery::ClipboardService real({clipboard, xtest, probe, alerts, panels, scheduler},
                                  platform::Logger(QStringLiteral("ClipboardService"), log));
  delivery::ClipboardService paced({clipboard, null, probe, alerts, panels, scheduler},
                                   platform::Logger(QStringLiteral("ClipboardService"), log));

  const QString text = mixedText();
  constexpr int kRuns = 5;
  std::vector<double> nullTimes, typeTimes, pasteTimes;
  for (int run = 0; run < kRuns; ++run) {
    testkit::TargetWindowClient::Options options;
    options.focus = "area";
    testkit::TargetWindowClient target(desktop, options, pump);

    auto start = Clock::now();
    paced.typeText(text);
    if (!waitIdle(paced)) return fail("typing with the null sender did not end");
    nullTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());

    start = Clock::now();
    real.typeText(text);
    if (!waitIdle(real)) return fail("typing through XTEST did not end");
    typeTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!target.waitFor([&](const QJsonObject& s) { return s.value("area").toString() == text; }, pump,
                        std::chrono::seconds(30))) {
      std::fprintf(stderr, "typed text did not arrive intact\n");
      return 1;
    }

    start = Clock::now();
    real.copyAndPaste(text);
    if (!waitIdle(real)) return fail("the paste did not end");
    pasteTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    if (!target.waitFor([&](const QJsonObject& s) { return s.value("area").toString() == text + text; }, pump,
                        std::chrono::seconds(30))) {
      std::fprintf(stderr, "pasted text did not arrive intact\n");
      return 1;
    }
  }
  // The shortcut alone, as the worker sends it (layout, focused window class, modifier check, keys, sync).
  std::vector<double> shortcutTimes;
  {
    testkit::TargetWindowClient::Options options;
    options.focus = "line";
    testkit::TargetWindowClient target(desktop, options, pump);
    xtest.beginDelivery();  // the new window is the target now
    for (int run = 0; run < kRuns; ++run) {
      const auto start = Clock::now();
      if (!xtest.sendPaste()) return fail("the paste shortcut was not sent");
      shortcutTimes.push_back(std::chrono::duration<double>(Clock::now() - start).count());
      for (int i = 0; i < 20; ++i) pump();  // answer the target's read
    }
  }
  if (!log.messages(platform::LogLevel::Error).isEmpty()) {
    std::fprintf(stderr, "errors were logged during the runs\n");
    return 1;
  }
  const double nullMedian = median(nullTimes), typeMedian = median(typeTimes), pasteMedian = median(pasteTimes);
  const double typeRatio = typeMedian / nullMedian, pasteRatio = pasteMedian / typeMedian;
  std::printf("units: %lld, runs: %d (medians)\n", static_cast<long long>(text.size()), kRuns);
  std::printf("pacing with a null sender: %.1f ms\n", nullMedian * 1000);
  std::printf("typing through XTEST:      %.1f ms  (%.2fx the null sender; goal <= 1.5x: %s)\n", typeMedian * 1000,
              typeRatio, typeRatio <= 1.5 ? "met" : "MISSED");
  std::printf("paste until read:          %.1f ms  (%.3fx the typing time; goal <= 0.1x: %s)\n", pasteMedian * 1000,
              pasteRatio, pasteRatio <= 0.1 ? "met" : "MISSED");
  std::printf("paste shortcut alone:      %.2f ms\n", median(shortcutTimes) * 1000);
  return 0;
}
