// The shortcut recorder on the fake input monitor: what each key sequence captures and how it is named, that key
// presses are swallowed and modifier changes pass on, the sheet's Save and Cancel, and that no monitor outlives it.
#include "src/ui/settings/ShortcutNames.h"
#include "src/ui/settings/ShortcutRecorderSheet.h"
#include "src/ui/settings/ShortcutRecorderState.h"

#include "platform/fake/FakeInputMonitor.h"

#include "../QtPrinters.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvane {
namespace {

using platform::FakeInputMonitor;
namespace KeyCode = platform::KeyCode;

// These tests feed key events into a recorder through FakeInputMonitor and then read back the
// KeyBinding it holds. pressLocal and releaseLocal return whether the event was swallowed, so one
// call both drives the recorder and shows what the rest of the application would still receive.
// The state tests use ShortcutRecorderState alone, while the sheet tests reach the same capture
// through its key box, toggle and buttons. Monitoring has to be started before any key counts,
// either by startMonitoring() or by showing the sheet, and the registry's local count shows
// whether it has ended.
constexpr std::uint16_t kQ = 12;
constexpr std::uint16_t kReturn = 36;
constexpr std::uint16_t kRight = 124;
constexpr unsigned kUnmappedPhysicalKey = 200;

// A step: "+" presses the key, "-" releases it.
struct Step {
  char what;
  std::uint16_t key;
};

// Each case checks only the capture left after its last step. In "Ctrl then Alt" the mask grows
// from 0x40000 to 0x40000 | 0x80000 = 0xC0000 and the key code is 58, the modifier pressed last.
// The releases that follow do not shrink it, whichever key goes first. Pressed the other way
// round, the code is 59 but the name stays the same.
TEST(ShortcutRecorder, CapturesWhatTheKeysHold) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    // The values are the key code, the modifier mask, whether the capture is made of modifiers
    // only, whether it is a double tap, and the display name. The recorder itself leaves the
    // double tap false, because the sheet adds it.
    KeyBinding expected;
  } cases[] = {
      {"Right Ctrl alone", {{'+', KeyCode::rightControl}, {'-', KeyCode::rightControl}},
       {62, 0x40000, true, false, "Right ⌃"}},
      {"Left Shift alone", {{'+', KeyCode::shift}, {'-', KeyCode::shift}}, {56, 0x20000, true, false, "Left ⇧"}},
      {"Ctrl then Alt", {{'+', KeyCode::control}, {'+', KeyCode::option}, {'-', KeyCode::option},
                         {'-', KeyCode::control}},
       {58, 0xC0000, true, false, "⌃ + ⌥"}},
      {"Alt then Ctrl", {{'+', KeyCode::option}, {'+', KeyCode::control}}, {59, 0xC0000, true, false, "⌃ + ⌥"}},
      {"Ctrl then Alt, Ctrl let go first", {{'+', KeyCode::control}, {'+', KeyCode::option},
                                            {'-', KeyCode::control}, {'-', KeyCode::option}},
       {58, 0xC0000, true, false, "⌃ + ⌥"}},
      {"Ctrl+Shift+V let go modifier by modifier",
       {{'+', KeyCode::control}, {'+', KeyCode::shift}, {'+', KeyCode::v}, {'-', KeyCode::v}, {'-', KeyCode::shift},
        {'-', KeyCode::control}},
       {9, 0x60000, false, false, "⌃ + ⇧ + V"}},
      {"Shift+Super+V", {{'+', KeyCode::shift}, {'+', KeyCode::command}, {'+', KeyCode::v}},
       {9, 0x120000, false, false, "⇧ + ⌘ + V"}},
      {"Escape", {{'+', KeyCode::escape}, {'-', KeyCode::escape}}, {53, 0, false, false, "Escape"}},
      {"Return", {{'+', kReturn}}, {36, 0, false, false, "Return"}},
      {"Ctrl+Q", {{'+', KeyCode::control}, {'+', kQ}, {'-', kQ}, {'-', KeyCode::control}},
       {12, 0x40000, false, false, "⌃ + Q"}},
      {"an arrow carries no fn", {{'+', kRight}}, {124, 0, false, false, "→"}},
      {"Caps Lock is a key", {{'+', KeyCode::capsLock}}, {57, 0, false, false, "⇪"}},
      {"a key without a name", {{'+', 10}}, {10, 0, false, false, "Key(10)"}},
      {"after a full release a plain key carries no modifier",
       {{'+', KeyCode::control}, {'-', KeyCode::control}, {'+', kQ}}, {12, 0, false, false, "Q"}},
      {"the last event wins", {{'+', kQ}, {'-', kQ}, {'+', KeyCode::rightShift}},
       {60, 0x20000, true, false, "Right ⇧"}},
  };
  for (const auto& c : cases) {
    // A fresh monitor and recorder for each case keep held keys and captures from leaking into the
    // next one, which matters because some cases end with keys still down.
    FakeInputMonitor monitor;
    ShortcutRecorderState recorder(&monitor);
    recorder.startMonitoring();
    for (const auto& step : c.steps) {
      if (step.what == '+') {
        const bool swallowed = monitor.pressLocal(step.key);
        // A plain key must not reach the focused control while recording, but a modifier change
        // has to pass on so that the rest of the application keeps a correct picture of what is
        // held.
        EXPECT_EQ(swallowed, !platform::ModifierKeys::isModifierKey(step.key))
            << c.name << ": key presses are swallowed, modifier changes pass on";
      } else {
        EXPECT_FALSE(monitor.releaseLocal(step.key)) << c.name;
      }
    }
    // This stops the test before an empty optional is dereferenced on the next line.
    ASSERT_TRUE(recorder.capturedBinding().has_value()) << c.name;
    EXPECT_EQ(*recorder.capturedBinding(), c.expected) << c.name;
  }
}

TEST(ShortcutRecorder, AKeyWithoutACodeIsSwallowedAndKeepsTheCapture) {
  FakeInputMonitor monitor;
  ShortcutRecorderState recorder(&monitor);
  recorder.startMonitoring();
  // The press is swallowed even though it gives nothing to record, so an unknown key cannot act on
  // the window behind the recorder.
  EXPECT_TRUE(monitor.pressLocal(kUnmappedPhysicalKey, KeyCode::unknown));
  EXPECT_FALSE(recorder.capturedBinding().has_value());
  monitor.releaseLocal(kUnmappedPhysicalKey);
  monitor.pressLocal(kQ);
  // The same key now comes after a real capture, and the recorder must keep Q instead of clearing
  // it or storing the unknown code.
  EXPECT_TRUE(monitor.pressLocal(kUnmappedPhysicalKey, KeyCode::unknown));
  ASSERT_TRUE(recorder.capturedBinding().has_value());
  EXPECT_EQ(recorder.capturedBinding()->keyCode, kQ);
}

TEST(ShortcutRecorder, MonitorsGoWithStopAndWithTheState) {
  FakeInputMonitor monitor;
  {
    ShortcutRecorderState recorder(&monitor);
    recorder.startMonitoring();
    // One recorder holds two local registrations while it listens, and both have to be gone after
    // a stop.
    EXPECT_EQ(monitor.registry().localCount(), 2u);
    recorder.stopMonitoring();
    // A second stop must do no harm, since a stop may be followed by another one from a different
    // path.
    recorder.stopMonitoring();
    EXPECT_EQ(monitor.registry().localCount(), 0u);
    EXPECT_FALSE(monitor.pressLocal(kQ));
    monitor.releaseLocal(kQ);
    // Monitoring is started again so that the recorder leaves its scope while still listening,
    // which makes the destructor do the removal.
    recorder.startMonitoring();
  }
  EXPECT_EQ(monitor.registry().localCount(), 0u);
  EXPECT_FALSE(monitor.pressLocal(kQ));
  // A null monitor is accepted: starting does nothing harmful and there is simply no capture.
  ShortcutRecorderState without(nullptr);
  without.startMonitoring();
  EXPECT_FALSE(without.capturedBinding().has_value());
}

TEST(ShortcutRecorder, NamesFollowTheFixedModifierOrder) {
  // The mask bits are joined out of order on purpose, since the name has to come from a fixed
  // order and not from the order of pressing.
  EXPECT_EQ(shortcutDisplayName(40, 0x100000 | 0x800000 | 0x20000 | 0x80000 | 0x40000, false),
            QStringLiteral("fn + ⌃ + ⌥ + ⇧ + ⌘ + K"));
  // As a modifier-only capture, this mask holds no modifier that has a name, so the result is a
  // question mark instead of an empty string.
  EXPECT_EQ(shortcutDisplayName(57, 0x10000, true), QStringLiteral("?"));
  EXPECT_EQ(shortcutDisplayName(63, 0x800000, true), QStringLiteral("fn"));
  // The side is named only when a single modifier is held. Code 62 with 0x40000 alone gives "Right
  // ⌃", but 0x60000 holds two modifiers and the side is dropped.
  EXPECT_EQ(shortcutDisplayName(62, 0x60000, true), QStringLiteral("⌃ + ⇧"));
  EXPECT_EQ(shortcutKeyName(42), QStringLiteral("\\"));
  EXPECT_EQ(shortcutKeyName(122), QStringLiteral("F1"));
  EXPECT_EQ(shortcutKeyName(52), QStringLiteral("Key(52)"));
}

TEST(ShortcutRecorderSheet, SaveIsDisabledUntilACaptureAndAddsTheDoubleTap) {
  FakeInputMonitor monitor;
  std::vector<KeyBinding> saved;
  ShortcutRecorderSheet sheet(ShortcutEditingMode::handsFree, &monitor,
                              [&](const KeyBinding& b) { saved.push_back(b); });
  sheet.show();
  EXPECT_EQ(sheet.keyBox()->text(), QStringLiteral("recording…"));
  EXPECT_FALSE(sheet.doubleTapToggle()->isChecked());
  EXPECT_FALSE(sheet.saveButton()->isEnabled());

  // A dialog normally closes on Escape, so the press has to be swallowed before the sheet sees it.
  EXPECT_TRUE(monitor.pressLocal(KeyCode::escape));
  EXPECT_TRUE(sheet.isVisible()) << "Escape is recorded, not a Cancel";
  EXPECT_EQ(sheet.keyBox()->text(), QStringLiteral("Escape"));
  monitor.releaseLocal(KeyCode::escape);
  // This second capture replaces Escape, so the saved binding below also shows that the latest one
  // wins.
  monitor.pressLocal(KeyCode::rightControl);
  monitor.releaseLocal(KeyCode::rightControl);
  // The toggle changes a capture that already exists, and the key box has to follow at once
  // without another key press.
  sheet.doubleTapToggle()->setChecked(true);
  EXPECT_EQ(sheet.keyBox()->text(), QStringLiteral("Right ⌃ (×2)"));
  ASSERT_TRUE(sheet.saveButton()->isEnabled());
  sheet.saveButton()->click();

  ASSERT_EQ(saved.size(), 1u);
  // The suffix is part of the stored display name, and the double-tap flag is set along with it.
  EXPECT_EQ(saved[0], (KeyBinding{62, 0x40000, true, true, "Right ⌃ (×2)"}));
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
  // The sheet object is still alive here, so it is Save that ends the monitoring and not the
  // destructor.
  EXPECT_EQ(monitor.registry().localCount(), 0u);
  EXPECT_FALSE(monitor.pressLocal(kQ)) << "no key press is swallowed after Save";
}

TEST(ShortcutRecorderSheet, CancelSavesNothingAndStopsListening) {
  FakeInputMonitor monitor;
  int saves = 0;
  ShortcutRecorderSheet sheet(ShortcutEditingMode::pushToTalk, &monitor, [&](const KeyBinding&) { ++saves; });
  sheet.show();
  // Something is captured before Cancel, so zero saves means that a ready binding was dropped, not
  // that there was nothing to save.
  monitor.pressLocal(kQ);
  sheet.cancelButton()->click();
  EXPECT_EQ(saves, 0);
  EXPECT_EQ(sheet.result(), QDialog::Rejected);
  EXPECT_EQ(monitor.registry().localCount(), 0u);
}

}  // namespace
}  // namespace sorvane
