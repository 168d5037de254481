// The shortcut recorder on a private X server (Xvfb, openbox) with real keys from xdotool through the X11 input
// monitor: the chords it records, Ctrl+Q recorded instead of firing the application's Quit shortcut, Escape and
// Return recorded with the sheet still open, and typing reaching a line edit again once the sheet is gone.
#include "src/ui/settings/ShortcutRecorderSheet.h"
#include "platform/SyntheticInputGuard.h"
#include "platform/linux/X11InputMonitor.h"

#include "X11WindowTest.h"
#include "XSession.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace sorvane {
namespace {

using namespace std::chrono_literals;

using x11test::session;

// A real window is put on an X server and xdotool types into it, so that each key travels through
// the server and X11InputMonitor before the sheet or the line edit sees it. Since the keys and
// window activation arrive asynchronously, every step is followed by waitUntil on a visible
// result, with five seconds as the default limit. The single test runs in a fixed order: record
// chords in the sheet, save, type into the window, destroy a second sheet while it listens, then
// type again and use the shortcut. The order matters because held keys and the field's text carry
// over from one step to the next.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 5s) {
  return x11test::waitUntil(condition, timeout);
}

// The external timeout keeps a stuck xdotool from hanging the run. A failed ASSERT here returns
// from this helper only, so the test goes on and usually fails again at its next wait.
void xdotool(const std::string& args) {
  int status = 0;
  session->run("timeout 10 xdotool " + args, &status);
  ASSERT_EQ(status, 0) << "xdotool " << args;
}

TEST(ShortcutRecorderX11, RecordsRealChordsAndLetsTypingGoOnAfterwards) {
  platform::SyntheticInputGuard guard;
  auto created = platform::X11InputMonitor::create(guard);
  ASSERT_TRUE(created) << created.error().toStdString();
  std::unique_ptr<platform::X11InputMonitor> monitor = std::move(*created);

  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit;
  layout->addWidget(field);
  int quits = 0;
  auto* quit = new QAction(QStringLiteral("Quit"), &window);
  quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
  // An application-wide shortcut would fire even while the sheet is the active window, so a Ctrl+Q
  // that slipped past the recorder would show up in the counter.
  quit->setShortcutContext(Qt::ApplicationShortcut);
  QObject::connect(quit, &QAction::triggered, [&] { ++quits; });
  window.addAction(quit);
  window.resize(300, 120);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));

  std::vector<KeyBinding> saved;
  auto* sheet = new ShortcutRecorderSheet(ShortcutEditingMode::pushToTalk, monitor.get(),
                                          [&](const KeyBinding& b) { saved.push_back(b); }, &window);
  // The sheet deletes itself when it closes, so it has to be on the heap, and the guarded pointer
  // is how the test learns that it is gone.
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<ShortcutRecorderSheet> alive(sheet);
  sheet->open();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == sheet; }));

  // The rows depend on each other: Control_R goes down in the first and comes up in the second,
  // and Control_L with Alt_L is released in the fourth. Reordering or removing a row would leave
  // modifiers held for the following chords.
  const struct {
    const char* keys;
    const char* name;
  } chords[] = {
      {"keydown Control_R", "Right ⌃"},
      {"keyup Control_R key shift+super+v", "⇧ + ⌘ + V"},
      {"keydown Control_L keydown Alt_L", "⌃ + ⌥"},
      {"keyup Alt_L keyup Control_L key ctrl+q", "⌃ + Q"},
      {"key Escape", "Escape"},
      {"key Return", "Return"},
  };
  for (const auto& c : chords) {
    xdotool(c.keys);
    // Waiting for each name before sending the next chord keeps a slow event from being mistaken
    // for a later capture.
    EXPECT_TRUE(waitUntil([&] { return sheet->keyBox()->text() == QString::fromUtf8(c.name); }))
        << c.keys << ": " << sheet->keyBox()->text().toStdString();
  }
  EXPECT_EQ(quits, 0) << "Ctrl+Q was recorded, not Quit";
  EXPECT_TRUE(sheet->isVisible()) << "Escape and Return are recorded, not Cancel and Save";

  sheet->saveButton()->click();
  // Six chords were recorded but only the last one reaches the callback, because each capture
  // replaced the one before it.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].displayName, QStringLiteral("Return"));
  ASSERT_TRUE(waitUntil([&] { return alive.isNull(); }));

  window.activateWindow();
  field->setFocus();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
  // The field was empty until now, so an exact match also shows that none of the recorded keys
  // leaked into it.
  xdotool("type abc");
  EXPECT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("abc"); })) << field->text().toStdString();

  // A sheet destroyed while listening leaves no monitor behind either.
  auto* second = new ShortcutRecorderSheet(ShortcutEditingMode::handsFree, monitor.get(), nullptr, &window);
  second->show();
  // The delete must come while the sheet is really listening, otherwise it would not test the
  // removal at all.
  ASSERT_TRUE(waitUntil([&] { return second->recorder().isMonitoring(); }));
  delete second;
  window.activateWindow();
  field->setFocus();
  ASSERT_TRUE(waitUntil([&] { return QApplication::activeWindow() == &window; }));
  xdotool("type d");
  EXPECT_TRUE(waitUntil([&] { return field->text() == QStringLiteral("abcd"); })) << field->text().toStdString();
  // The shortcut firing exactly once here shows that the earlier count of zero came from the
  // recorder and not from a broken action.
  xdotool("key ctrl+q");
  EXPECT_TRUE(waitUntil([&] { return quits == 1; })) << "the shortcut works again";
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) { return sorvane::x11test::runTests(argc, argv); }
