// Context reading on a private X server (Xvfb, openbox, a session bus with the AT-SPI bus switched on), against
// the Qt target window and the GTK 3 one:
//   selection  SelectionReader::readSelection() of a 15,000-character selection, median against its 0.2 s wait;
//   caret      CursorContextReader::textBeforeCursor() at the end of a 100,000-character document, median against
//              the 0.3 s messaging time-out;
//   gather     DeepContextService::gather() with a 3200x1800 Qt window in front and a loopback relay (TLS) that
//              answers at once, median against a tenth of a 3 s dictation.
// Goals: selection and caret at most 0.25 of their limits, gather at most 1.0 of its budget.
//
//   context_bench [runs per measure, default 20]

#include "src/delivery/CursorContextReader.h"
#include "src/delivery/DeepContextService.h"
#include "src/delivery/FrontmostApplication.h"
#include "src/delivery/SelectionReader.h"

#include "FakeRelay.h"
#include "src/online/RelayRequest.h"
#include "TargetWindowClient.h"
#include "XSession.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/linux/AtspiAccessibilityBus.h"
#include "platform/linux/LinuxPermissionProbe.h"
#include "platform/linux/X11Workspace.h"

#include <qcoro/qcorotask.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace sorvane;
using testkit::TargetWindowClient;
using testkit::XSession;

// Both pointers refer to locals of main(), which sets them before the first Window is made. The
// helpers use them without a null check.
XSession* session = nullptr;
platform::AtspiAccessibilityBus* bus = nullptr;

void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

// Tests the condition before the time, so one that already holds returns at once. With a limit of
// 0 ms and a condition that stays false it normally still pumps once, because elapsed() must
// exceed the limit. Callers here ignore the result: after a time-out the run goes on, and the
// reads that follow show up as misses.
bool spinUntil(const std::function<bool()>& condition, int ms) {
  QElapsedTimer timer;
  timer.start();
  while (!condition()) {
    if (timer.elapsed() > ms) return false;
    pump();
    QThread::msleep(2);
  }
  return true;
}

// Takes a copy, so sorting leaves the caller's samples in run order. For an even count it gives
// the upper of the two middle values: with 20 samples, index 10, the eleventh smallest.
double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// A target window of either toolkit with `text` in its text area and the caret at the end.
class Window {
 public:
  // The text goes to the target process through a file, so its length and emoji need no
  // command-line quoting. The size is used for the Qt window only.
  Window(const std::string& toolkit, const QString& text, const std::string& size = {}) {
    path_ = dir_.filePath(QStringLiteral("text.txt"));
    QFile file(path_);
    file.open(QIODevice::WriteOnly);
    file.write(text.toUtf8());
    file.close();
    if (toolkit == "gtk") {
      report_ = dir_.filePath(QStringLiteral("gtk.json"));
      pid_ = session->spawn({"/usr/bin/python3", SORVANE_GTK_TARGET_WINDOW, "--ready", report_.toStdString(),
                             "--focus", "area", "--fill", path_.toStdString()},
                            {}, "gtk-target-window");
      gtk_ = true;
      // The GTK window tells its state through the report file, which is polled until it says the
      // window is active.
      spinUntil([&] { return state().value("active").toBool(); }, 20000);
    } else {
      TargetWindowClient::Options options;
      options.fill = path_.toStdString();
      options.env = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
      options.size = size;
      qt_ = std::make_unique<TargetWindowClient>(*session, options, pump);
      pid_ = qt_->pid();
    }
  }
  // Stops the GTK process before the members, and with them the directory holding its files, are
  // destroyed. The Qt target belongs to qt_.
  ~Window() {
    if (gtk_) session->stop(pid_);
  }
  pid_t pid() const { return pid_; }
  QString selected() const { return gtk_ ? state().value("selected").toString() : qt_->state().value("selected").toString(); }

 private:
  // Reads the file anew on each call. A file that is absent or not yet complete JSON gives an
  // empty object, which callers see as false or an empty string and so keep polling.
  QJsonObject state() const {
    QFile file(report_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }
  // Declared first, so it is destroyed last: the directory is removed only after qt_ is gone.
  QTemporaryDir dir_;
  QString path_;
  QString report_;
  bool gtk_ = false;
  pid_t pid_ = -1;
  std::unique_ptr<TargetWindowClient> qt_;
};

// Runs the lookup through the bus's queue and blocks until it has finished. The closure may
// therefore capture locals by reference, but it has to run on a thread other than the caller's, or
// acquire() would never return.
bool focusedReachable(int64_t pid) {
  QSemaphore done;
  bool found = false;
  bus->post([&] {
    found = bus->focusedElement(pid, std::nullopt) != nullptr;
    done.release();
  });
  done.acquire();
  return found;
}

// Being in front is not enough: the window's focused element must also be found over the
// accessibility bus. Waiting for both keeps the target's start-up out of the timed reads.
void waitUntilReadable(platform::Workspace& workspace, const Window& window) {
  spinUntil([&] {
    auto front = delivery::frontmostOtherApplication(workspace);
    return front && front->pid == window.pid();
  }, 10000);
  spinUntil([&] { return focusedReachable(window.pid()); }, 20000);
}

// Hands out one fixed ticket, the same that main() grants in the fake relay, so no ticket request
// adds to the time of gather().
class Relay final : public delivery::RelayAccess {
 public:
  explicit Relay(quint16 port) : port_(port) {}
  QUrl baseUrl() const override { return QUrl(QStringLiteral("https://127.0.0.1:%1").arg(port_)); }
  QNetworkRequest request(const QString& path, const QByteArray& contentType, const QString& ticket,
                          std::chrono::milliseconds timeout) const override {
    return online::RelayRequest::withTicket(baseUrl(), QStringLiteral("bench"), QStringLiteral("1.0 (1)"), path,
                                            contentType, ticket, timeout);
  }
  QCoro::Task<quillon::Expected<QString, QString>> ticket() override { co_return QStringLiteral("ticket"); }
  void invalidateTicket() override {}

 private:
  quint16 port_;
};

// Prints ok only if the ratio is within the goal and no run missed. A median of 50 ms against 200
// ms is 0.25 and meets a goal of 0.25, yet a single miss turns it into OVER. The verdict is only
// printed; the exit code does not depend on it.
void report(const char* name, const std::vector<double>& ms, double limitMs, double goal, int misses) {
  const double m = median(ms);
  std::printf("%-28s median %8.2f ms  = %.3f of %.0f ms (goal <= %.2f)  misses %d  %s\n", name, m, m / limitMs,
              limitMs, goal, misses, m / limitMs <= goal && misses == 0 ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
  // An argument of 0, a negative one or one that is not a number ends up as a single run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  XSession::Options options;
  options.accessibility = true;
  // The screen is larger than the 3200x1800 window of the gather measure, so that window fits
  // whole.
  options.width = 3400;
  options.height = 2000;
  XSession desktop(options);
  session = &desktop;
  // QGuiApplication loads its platform plugin and connects to the display when constructed, so the
  // session and this choice come first.
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  if (!platform::AtspiAccessibilityBus::enable()) {
    std::fprintf(stderr, "cannot switch accessibility on\n");
    return 1;
  }
  platform::AtspiAccessibilityBus atspi;
  bus = &atspi;
  platform::LinuxPermissionProbe probe;
  platform::X11Workspace workspace;
  platform::FakeSystemLog log;
  delivery::SelectionReader selection({workspace, probe, atspi}, platform::Logger(QStringLiteral("SelectionReader"), log));
  delivery::CursorContextReader caret({probe, atspi}, platform::Logger(QStringLiteral("CursorContextReader"), log));

  // Each piece is 6 code points but 7 UTF-16 units, as the emoji takes a surrogate pair: 15,000
  // characters are 17,500 units in the QString.
  const QString selected = QStringLiteral("ab🎉 cd").repeated(2500);  // 15,000 characters
  // A line is 23 UTF-16 units, 104,535 in all. The cut at 100,000 keeps 4347 whole lines and 19
  // units of the next, which ends after "abcdefgh" and so splits no surrogate pair.
  const QString document = QStringLiteral("0123456789 abcdefgh 🎉\n").repeated(4545).left(100000);
  for (const std::string toolkit : {"qt", "gtk"}) {
    {
      // The inner scope closes this window before the caret measure opens its own.
      Window window(toolkit, selected);
      waitUntilReadable(workspace, window);
      desktop.run("xdotool key ctrl+a");
      // Timing starts only once the target itself reports the full selection, so no run reads a
      // half-made one.
      spinUntil([&] { return window.selected() == selected; }, 10000);
      std::vector<double> ms;
      int misses = 0;
      for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<QString> got = selection.readSelection();
        // The sample is taken before the comparison, which would otherwise count as reading time.
        ms.push_back(timer.nsecsElapsed() / 1e6);
        if (got != selected) ++misses;
        // A timed-out read keeps the reader busy until it ends.
        spinUntil([] { return false; }, got ? 0 : 500);
      }
      report((toolkit + " selection 15000").c_str(), ms, 200, 0.25, misses);
    }
    {
      Window window(toolkit, document);
      waitUntilReadable(workspace, window);
      std::vector<double> ms;
      int misses = 0;
      for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        const std::optional<QString> got = QCoro::waitFor(caret.textBeforeCursor(window.pid()));
        ms.push_back(timer.nsecsElapsed() / 1e6);
        // Counts code points, not UTF-16 units, so an emoji is one character; anything but exactly
        // 500 is a miss.
        if (!got || got->toUcs4().size() != 500) ++misses;
      }
      report((toolkit + " caret in 100000").c_str(), ms, 300, 0.25, misses);
    }
  }

  {
    online::test::FakeRelay relay(online::test::FakeRelay::Identity{.grantedTickets = {QStringLiteral("ticket")}});
    qputenv("SORVANE_RELAY_CA_FILE", relay.caFile().toLocal8Bit());
    Relay access(static_cast<quint16>(relay.port()));
    QNetworkAccessManager network;
    delivery::DeepContextService service({workspace, probe, atspi}, &access, &network, log);
    Window window("qt", QStringLiteral("Dear Bob, the numbers are in."), "3200x1800");
    waitUntilReadable(workspace, window);
    std::vector<double> ms;
    int misses = 0;
    for (int i = 0; i < runs; ++i) {
      QElapsedTimer timer;
      timer.start();
      const std::optional<DeepContextData> data = QCoro::waitFor(service.gather());
      ms.push_back(timer.nsecsElapsed() / 1e6);
      // A gather that returns without the OCR text or the text before the cursor is a miss, so a
      // fast but partial result cannot pass.
      if (!data || !data->ocrText || !data->cursorBeforeText) ++misses;
    }
    report("gather 3200x1800", ms, 300, 1.0, misses);
  }
  return 0;
}
