// The context readers on a real desktop: a private Xvfb with openbox, a session bus with the AT-SPI bus switched
// on, and a target window in another process exporting its widgets over AT-SPI: the Qt one (which counts text
// offsets in UTF-16 units) and a GTK 3 one (which counts characters). Selections are made with xdotool; the caret
// is placed by the window at start. Deep context's picture of the target is taken with an xterm lying over it.

#include "src/delivery/CursorContextReader.h"
#include "src/delivery/DeepContextService.h"
#include "src/delivery/FrontmostApplication.h"
#include "src/delivery/SelectionReader.h"

#include "DeliveryTestSupport.h"
#include "QtPrinters.h"
#include "TargetWindowClient.h"
#include "XSession.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/linux/AtspiAccessibilityBus.h"
#include "platform/linux/LinuxPermissionProbe.h"
#include "platform/linux/X11Workspace.h"

#include <qcoro/qcorotask.h>

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

namespace sorvane::delivery {
namespace {

using namespace std::chrono_literals;
using testkit::TargetWindowClient;
using testkit::XSession;

XSession* session = nullptr;  // one desktop for the whole program, made in main()
platform::AtspiAccessibilityBus* bus = nullptr;

void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

// A target window: its process, and the selection it reports.
class Target {
 public:
  virtual ~Target() = default;
  virtual pid_t pid() const = 0;
  virtual QString selected() const = 0;
};

class QtTarget final : public Target {
 public:
  explicit QtTarget(TargetWindowClient::Options options) : client_(*session, std::move(options), pump) {}
  pid_t pid() const override { return client_.pid(); }
  QString selected() const override { return client_.state().value("selected").toString(); }

 private:
  TargetWindowClient client_;
};

class GtkTarget final : public Target {
 public:
  GtkTarget(const std::string& focus, const std::string& fill, long caret)
      : report_(QString::fromStdString(session->dir()) + QStringLiteral("/gtk-%1.json").arg(++count())) {
    pid_ = session->spawn({"/usr/bin/python3", SORVANE_GTK_TARGET_WINDOW, "--ready", report_.toStdString(), "--focus",
                           focus, "--fill", fill, "--caret", std::to_string(caret)},
                          {}, "gtk-target-window");
    if (!test::spinUntil([&] { return state().value("active").toBool(); }, 20s))
      throw std::runtime_error("the GTK target window did not come up");
  }
  ~GtkTarget() override { session->stop(pid_); }
  pid_t pid() const override { return pid_; }
  QString selected() const override { return state().value("selected").toString(); }

 private:
  static int& count() {
    static int n = 0;
    return n;
  }
  QJsonObject state() const {
    QFile file(report_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }
  QString report_;
  pid_t pid_ = -1;
};

class ContextDesktopTest : public ::testing::TestWithParam<const char*> {
 protected:
  ContextDesktopTest() : workspace({}, platform::DesktopEntries({entries.path()})) {
    QFile entry(entries.filePath(QStringLiteral("sorvane_target_window.desktop")));
    entry.open(QIODevice::WriteOnly);
    entry.write("[Desktop Entry]\nType=Application\nName=Target Window\nExec=true\n");
  }

  // Starts the target window with `text` in the field `focus`, the caret after `caret` scalars (the end when
  // negative), and waits until its application is in front and its focused element is reachable.
  std::unique_ptr<Target> start(const QString& text, const std::string& focus = "area", long caret = -1) {
    const QString path = files.filePath(QStringLiteral("text-%1.txt").arg(++fileCount));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    std::unique_ptr<Target> target;
    if (std::string(GetParam()) == "gtk") {
      target = std::make_unique<GtkTarget>(focus, path.toStdString(), caret);
    } else {
      TargetWindowClient::Options options;
      options.focus = focus;
      options.fill = path.toStdString();
      options.caret = caret;
      options.env = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
      target = std::make_unique<QtTarget>(options);
    }
    EXPECT_TRUE(test::spinUntil([&] {
      auto front = frontmostOtherApplication(workspace);
      return front && front->pid == target->pid();
    }, 10s));
    EXPECT_TRUE(test::spinUntil([&] { return focusedReachable(target->pid()); }, 20s)) << "no focused element";
    return target;
  }

  static bool focusedReachable(int64_t pid) {
    QSemaphore done;
    bool found = false;
    bus->post([&] {
      found = bus->focusedElement(pid, std::nullopt) != nullptr;
      done.release();
    });
    done.acquire();
    return found;
  }

  // The selection of the focused element, read on the bus's thread without the caller's 0.2 s bound.
  static std::optional<QString> selection(int64_t pid) {
    QSemaphore done;
    std::optional<QString> out;
    bus->post([&] {
      out = SelectionReader::focusedSelectedText(*bus, pid);
      done.release();
    });
    done.acquire();
    return out;
  }

  void selectAll(Target& target, const QString& expected) {
    session->run("xdotool key ctrl+a");
    EXPECT_TRUE(test::spinUntil([&] { return target.selected() == expected; }, 10s))
        << target.selected().left(100).toStdString();
  }

  std::optional<QString> caretContext(std::optional<int64_t> pid) { return QCoro::waitFor(cursor.textBeforeCursor(pid)); }

  QTemporaryDir entries;
  QTemporaryDir files;
  int fileCount = 0;
  platform::LinuxPermissionProbe probe;
  platform::X11Workspace workspace;
  platform::FakeSystemLog log;
  SelectionReader reader{{workspace, probe, *bus}, platform::Logger(QStringLiteral("SelectionReader"), log)};
  CursorContextReader cursor{{probe, *bus}, platform::Logger(QStringLiteral("CursorContextReader"), log)};
};

using ContextDesktopQtTest = ContextDesktopTest;

TEST_P(ContextDesktopQtTest, TheApplicationInFrontIsNamedByItsDesktopEntry) {
  auto target = start(QStringLiteral("x"));
  const auto front = frontmostOtherApplication(workspace);
  ASSERT_TRUE(front);
  EXPECT_EQ(front->pid, target->pid());
  EXPECT_EQ(front->id, QStringLiteral("sorvane_target_window"));
  EXPECT_EQ(front->name, QStringLiteral("Target Window"));
}

// The window list and the picture are read from a worker thread, as deep context does, without Qt's screen.
TEST_P(ContextDesktopQtTest, TheTargetWindowIsListedAndGrabbedFromAWorkerThread) {
  auto target = start(QStringLiteral("some text to see"));
  auto windows = QtConcurrent::run([this] { return workspace.windowsOnScreen(); }).result();
  ASSERT_TRUE(windows) << windows.error().toStdString();
  const auto own = std::find_if(windows->begin(), windows->end(),
                                [&](const platform::WindowOnScreen& w) { return w.pid == target->pid(); });
  ASSERT_NE(own, windows->end());
  const platform::WindowOnScreen window = *own;
  auto picture = QtConcurrent::run([this, window] { return workspace.grabWindow(window); }).result();
  ASSERT_TRUE(picture) << picture.error().toStdString();
  EXPECT_EQ(picture->size(), window.frame.size());
  const QImage small = picture->scaled(8, 8);
  bool varied = false;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) varied |= small.pixel(x, y) != small.pixel(0, 0);
  EXPECT_TRUE(varied || qGray(small.pixel(0, 0)) > 0) << "the window's own pixels, not an empty picture";
}

// The pixels of `image` that are not the target window's: the covering xterm's magenta, or the black a picture
// taken from the screen holds where the covering window has not drawn yet. The target's own dark pixels (its text)
// are a few hundred.
int foreignPixels(const QImage& image) {
  int count = 0;
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x) {
      const QRgb p = rgb.pixel(x, y);
      count += (qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) > 180) || (qRed(p) < 24 && qGreen(p) < 24 && qBlue(p) < 24);
    }
  return count;
}

// Deep context's picture holds only the target window's own pixels: a magenta xterm lying over the target's right
// part is cut out of it (a picture of the whole window would show it), and over most of the target no picture is
// sent at all; the log says which.
TEST_P(ContextDesktopQtTest, DeepContextPictureHoldsOnlyTheTargetWindowsPixels) {
  // The xterm comes first: the target window, once active, keeps the focus while the xterm is raised over it (a
  // target that lost the focus to a new window would raise itself again).
  const pid_t xterm = session->spawn({"xterm", "-bg", "#ff00ff", "-fg", "#ff00ff", "-geometry", "10x3+0+0"}, {}, "xterm");
  const std::string id = session->find_window("--class XTerm", 10s);
  ASSERT_FALSE(id.empty()) << "no xterm window";
  auto target = start(QStringLiteral("some text to see"));
  DeepContextService service({workspace, probe, *bus}, nullptr, nullptr, log);
  auto topmost = [&]() -> std::optional<platform::WindowOnScreen> {
    auto windows = workspace.windowsOnScreen();
    if (!windows || windows->empty()) return std::nullopt;
    return windows->front();
  };
  auto frameOfTarget = [&]() -> std::optional<platform::WindowOnScreen> {
    auto windows = workspace.windowsOnScreen();
    if (!windows) return std::nullopt;
    for (const auto& w : *windows)
      if (w.pid == target->pid()) return w;
    return std::nullopt;
  };
  const std::optional<platform::WindowOnScreen> own = frameOfTarget();
  ASSERT_TRUE(own);
  const QRect frame = own->frame;
  ASSERT_GE(frame.width(), 200);

  // Places the xterm and waits until it lies over `point` of the target, above it.
  auto cover = [&](QRect place, QPoint point) {
    session->run("xdotool windowsize " + id + " " + std::to_string(place.width()) + " " +
                 std::to_string(place.height()) + " windowmove " + id + " " + std::to_string(place.x()) + " " +
                 std::to_string(place.y()));
    return test::spinUntil([&] {
      session->run("xdotool windowraise " + id);
      const auto top = topmost();
      return top && top->pid != target->pid() && top->frame.contains(point);
    }, 10s);
  };

  // Over the right third: the left two thirds are sent, with none of the xterm's pixels.
  const int edge = frame.x() + frame.width() * 2 / 3;
  ASSERT_TRUE(cover(QRect(edge, frame.y() - 40, frame.width(), frame.height() + 80),
                    QPoint(frame.right() - 5, frame.center().y())));
  auto whole = QtConcurrent::run([this, window = *own] { return workspace.grabWindow(window); }).result();
  ASSERT_TRUE(whole) << whole.error().toStdString();
  EXPECT_GT(foreignPixels(*whole), frame.width() * frame.height() / 6) << "a picture of the whole window is not all its own";
  const std::optional<QByteArray> jpeg = QCoro::waitFor(service.captureFrontmostWindow(target->pid()));
  ASSERT_TRUE(jpeg);
  const QImage sent = QImage::fromData(*jpeg);
  ASSERT_FALSE(sent.isNull());
  EXPECT_LT(foreignPixels(sent), 2000);
  EXPECT_LT(sent.width(), sent.height() * frame.width() / frame.height()) << "cut to its uncovered columns";
  EXPECT_TRUE(log.messages(platform::LogLevel::Info)
                  .filter(QStringLiteral("DeepContext: window partly covered — sending its uncovered"))
                  .size() == 1);

  // Over all but a thin strip on the left and on top: under a quarter is left, and nothing is sent.
  ASSERT_TRUE(cover(QRect(frame.x() + frame.width() / 8, frame.y() + frame.height() / 8, frame.width(),
                          frame.height()),
                    frame.center()));
  EXPECT_EQ(QCoro::waitFor(service.captureFrontmostWindow(target->pid())), std::nullopt);
  EXPECT_TRUE(log.messages(platform::LogLevel::Info)
                  .contains(QStringLiteral("DeepContext: window covered by another window — no picture sent")));
  session->stop(xterm);
}

TEST_P(ContextDesktopTest, SelectionComesBackUnchangedFromTheAreaAndTheLine) {
  const QString area = QStringLiteral("Grüße 🎉 naïve, 漢字\nsecond line 😀 end");
  const QString line = QStringLiteral("  a 🎉 line  ");
  for (const auto& [text, focus] : {std::pair{area, std::string("area")}, std::pair{line, std::string("line")}}) {
    SCOPED_TRACE(focus);
    auto target = start(text, focus);
    selectAll(*target, text);
    EXPECT_EQ(selection(target->pid()), text);
    EXPECT_EQ(reader.readSelection(), text);  // through the caller's bounded wait
  }
  EXPECT_TRUE(log.messages(platform::LogLevel::Info).contains(QStringLiteral("Selection read (35 chars)")));
  EXPECT_TRUE(log.messages(platform::LogLevel::Info).contains(QStringLiteral("Selection read (12 chars)")));
}

TEST_P(ContextDesktopTest, LongBlankAndPasswordSelectionsGiveNone) {
  struct Case {
    const char* name;
    QString text;
    std::string focus;
    bool read;
  };
  const QString longest = QStringLiteral("ab🎉").repeated(5000);  // 15000 scalars, 20000 UTF-16 units
  for (const Case& c : {Case{"15000 scalars", longest, "area", true},
                        Case{"15001 scalars", longest + QStringLiteral("x"), "area", false},
                        Case{"blank", QStringLiteral("  \n \t "), "area", false},
                        Case{"password", QStringLiteral("secret"), "password", false}}) {
    SCOPED_TRACE(c.name);
    auto target = start(c.text, c.focus);
    if (c.focus == "password") {
      session->run("xdotool key ctrl+a");
      ASSERT_TRUE(test::spinUntil([&] { return !target->selected().isEmpty(); }, 10s));
    } else {
      selectAll(*target, c.text);
    }
    const std::optional<QString> got = selection(target->pid());
    if (c.read) {
      EXPECT_TRUE(got == c.text) << "read " << (got ? got->size() : -1) << " UTF-16 units";
    } else {
      EXPECT_EQ(got.value_or(QString()).trimmed(), QString());
      EXPECT_EQ(reader.readSelection(), std::nullopt);
    }
  }
}

TEST_P(ContextDesktopTest, CaretContextCountsScalarsPastAnEmoji) {
  // 2000 scalars; the emoji sits among the last 500, so a toolkit counting UTF-16 units would be off by one.
  const QString text = QStringLiteral("0123456789").repeated(170) + QStringLiteral("🎉") +
                       QStringLiteral("abcdefghij").repeated(29) + QStringLiteral("xyzxyzxyz");
  const QList<uint> scalars = text.toUcs4();
  ASSERT_EQ(scalars.size(), 2000);
  auto prefix = [&](qsizetype from, qsizetype to) {
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.data()) + from, to - from);
  };
  struct Case {
    long caret;
    std::optional<QString> expected;
  };
  for (const Case& c : {Case{0, std::nullopt}, Case{300, prefix(0, 300)}, Case{2000, prefix(1500, 2000)}}) {
    SCOPED_TRACE(c.caret);
    auto target = start(text, "area", c.caret);
    const std::optional<QString> got = caretContext(target->pid());
    EXPECT_TRUE(got == c.expected) << (got ? got->left(20).toStdString() + "… of " + std::to_string(got->size()) : "none");
  }
}

// A document far longer than the readers' bounds: the caret's range is placed from a bounded start of the text (an
// emoji there still counts as one scalar), and the context before a caret at its end comes back whole.
TEST_P(ContextDesktopTest, CaretContextAtTheEndOfALongDocument) {
  const QString text = QStringLiteral("🎉") + QStringLiteral("0123456789").repeated(30000);
  auto target = start(text, "area", -1);
  // Each call to the application is bounded by 0.3 s, which a toolkit holding 300,000 characters can overrun on a
  // fully loaded machine (GTK did, once in a parallel run): a read that gave nothing is asked again.
  std::optional<QString> got;
  for (int attempt = 0; attempt < 5 && !got; ++attempt) got = caretContext(target->pid());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, QStringLiteral("0123456789").repeated(50));
}

TEST_P(ContextDesktopTest, PasswordFieldGivesNoCaretContextAndOverlappingReadsGiveNone) {
  {
    auto target = start(QStringLiteral("secret"), "password");
    EXPECT_EQ(caretContext(target->pid()), std::nullopt);
  }
  auto target = start(QStringLiteral("some text before the caret"));
  // The bus's thread is kept busy, so the first read is surely still under way when the second is asked for.
  QSemaphore busy;
  bus->post([&] { busy.acquire(); });
  QCoro::Task<std::optional<QString>> first = cursor.textBeforeCursor(target->pid());
  EXPECT_EQ(caretContext(target->pid()), std::nullopt);
  busy.release();
  // The first read's own answer is not checked here: its 0.3 s limit runs while the bus is held, so on a loaded
  // machine it may end without text (the caret tests above check the reading itself).
  QCoro::waitFor(std::move(first));
  EXPECT_TRUE(log.messages(platform::LogLevel::Info)
                  .contains(QStringLiteral("Cursor context read already in flight — skipping")));
}

INSTANTIATE_TEST_SUITE_P(Toolkits, ContextDesktopTest, ::testing::Values("qt", "gtk"));
INSTANTIATE_TEST_SUITE_P(Qt, ContextDesktopQtTest, ::testing::Values("qt"));

}  // namespace
}  // namespace sorvane::delivery

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  sorvane::testkit::XSession::Options options;
  options.accessibility = true;
  sorvane::testkit::XSession desktop(options);
  sorvane::delivery::session = &desktop;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QGuiApplication app(argc, argv);
  if (auto enabled = sorvane::platform::AtspiAccessibilityBus::enable(); !enabled) {
    std::fprintf(stderr, "cannot switch accessibility on: %s\n", qPrintable(enabled.error()));
    return 1;
  }
  int result = 0;
  {
    sorvane::platform::AtspiAccessibilityBus atspi;
    sorvane::delivery::bus = &atspi;
    result = RUN_ALL_TESTS();
  }
  return result;
}
