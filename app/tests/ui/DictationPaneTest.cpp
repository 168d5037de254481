// The Dictation pane over an in-memory store, a fake sound server and the fake input monitor: what is shown from an
// empty store, what each control stores, the microphone picker's items as devices come and go, the recorder and
// "Reset to Defaults", and that the start-phrase editor's going away always ends with onWakeWordChanged(false).
#include "src/ui/settings/DictationSettingsView.h"

#include "platform/fake/FakeInputMonitor.h"
#include "platform/fake/FakeSoundServer.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "Screenshot.h"
#include "PaneLookup.h"
#include "UiFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include "../QtPrinters.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using platform::KeyCode::rightControl;

// Turns a setting's key into the QString that the store's methods take.
QString key(const char* name) { return QString::fromLatin1(name); }
using test::child;
using test::shown;

// The panes under test share this store and these fakes. The closures append to `wakeWordCalls`
// and count in `preRollCalls`, so tests can check both how often and in which order the pane
// reports.
class DictationPane : public ::testing::Test {
 protected:
  // The monitor source must not be offered as a microphone, which leaves two devices besides the
  // auto-detect item. The default source supplies the name in "Auto-detect (Built-in Audio)".
  DictationPane() {
    devices.addSource({3, "usb", "USB Mic", false, 48000, 1});
    devices.addSource({4, "speakers.monitor", "Monitor of Speakers", true, 48000, 2});
    devices.addSource({5, "builtin", "Built-in Audio", false, 48000, 2});
    devices.setDefault(QStringLiteral("builtin"));
  }

  // The result points to fixture members, so it must not outlive the fixture. The flag is captured
  // by value because the closure is called after this function has returned. Without a hash the
  // pane falls back to the local engine; with one it defaults to the online engine.
  SettingsServices services(bool withUserHash = true) {
    SettingsServices s{defaults, dashboard, displays, [withUserHash]() -> std::optional<QString> {
                         if (!withUserHash) return std::nullopt;
                         return QString(64, QLatin1Char('a'));
                       }};
    s.audioDevices = &devices;
    s.inputMonitor = &monitor;
    return s;
  }

  // Tests keep the services in a local declared before the pane, so they are destroyed after it.
  std::unique_ptr<DictationSettingsView> makePane(const SettingsServices& s) {
    auto pane = std::make_unique<DictationSettingsView>(
        s, [this](bool editing) { wakeWordCalls.push_back(editing); }, [this] { ++preRollCalls; });
    return pane;
  }

  static QStringList items(QComboBox* box) {
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
  }

  platform::MemoryUserDefaults defaults;
  QTemporaryDir folder;
  // The folder is declared above because this initialiser takes its path; the dashboard's file
  // therefore stays inside the temporary folder.
  UsageDashboardService dashboard{folder.filePath(QStringLiteral("usage-stats.json"))};
  platform::FakeDisplays displays{{test::displayA()}};
  platform::FakeAudioDevices devices;
  platform::FakeInputMonitor monitor;
  std::vector<bool> wakeWordCalls;
  int preRollCalls = 0;
};

TEST_F(DictationPane, AnEmptyStoreShowsTheDefaultsAndBuildingWritesNothing) {
  // Counted before the pane is built, so that a write made by its constructor would be noticed.
  const int writes = defaults.writeCount();
  const SettingsServices s = services(false);
  auto pane = makePane(s);
  EXPECT_EQ(pane->microphonePicker()->currentText(), QStringLiteral("Auto-detect (Built-in Audio)"));
  EXPECT_FALSE(child<QCheckBox>(*pane, "PreRollToggle")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(*pane, "MuteWhenDictatingToggle")->isChecked());
  EXPECT_FALSE(child<QCheckBox>(*pane, "InteractionSoundToggle")->isChecked());
  EXPECT_EQ(child<QComboBox>(*pane, "InputMethodPicker")->currentText(), QStringLiteral("Paste (Ctrl+V)"));
  EXPECT_FALSE(shown(*pane, "DirectInputNote"));
  // The slider counts in tenths of a second, so 5 stands for the 0.5 sec shown beside it.
  EXPECT_EQ(child<QSlider>(*pane, "VadSlider")->value(), 5);
  EXPECT_EQ(child<QLabel>(*pane, "VadValue")->text(), QStringLiteral("0.5 sec"));
  EXPECT_TRUE(shown(*pane, "VadBlock")) << "no user hash: the local engine";
  EXPECT_FALSE(child<QCheckBox>(*pane, "WakeWordToggle")->isChecked());
  EXPECT_FALSE(shown(*pane, "StartPhraseRow"));
  EXPECT_EQ(pane->pushChip()->text(), QStringLiteral("Right ⌃"));
  EXPECT_EQ(pane->handsFreeChip()->text(), QStringLiteral("Right ⌃ (×2)"));
  // Queued work gets its turn first, so a write or callback deferred by the constructor would be
  // caught too.
  QTest::qWait(0);
  QCoreApplication::processEvents();
  EXPECT_EQ(defaults.writeCount(), writes);
  EXPECT_TRUE(wakeWordCalls.empty());
}

TEST_F(DictationPane, ThePauseBlockFollowsTheEngine) {
  const SettingsServices s = services(true);
  EXPECT_FALSE(shown(*makePane(s), "VadBlock")) << "online engine by default";
  // The stored engine wins over the user hash: the hash is still present, yet the pause block
  // appears. Each check builds a new pane, so the engine is the one stored at that moment.
  defaults.setString(key(SettingsKey::engineType), QStringLiteral("parlet"));
  EXPECT_TRUE(shown(*makePane(s), "VadBlock"));
}

TEST_F(DictationPane, TheMicrophonePickerFollowsTheDevicesAndStoresTheSourceName) {
  const SettingsServices s = services();
  auto pane = makePane(s);
  QComboBox* picker = pane->microphonePicker();
  // Device changes reach the picker through the event loop, hence the waiting comparison here and
  // after every change below.
  QTRY_COMPARE(picker->count(), 3);
  EXPECT_EQ(items(picker),
            (QStringList{"Auto-detect (Built-in Audio)", "USB Mic", "Built-in Audio"}));

  // Item 1 is "USB Mic", but what is stored is the source name "usb", neither the text shown nor
  // the source's number 3.
  picker->setCurrentIndex(1);
  EXPECT_EQ(defaults.stringValue(key(SettingsKey::selectedMicrophoneUID)), QStringLiteral("usb"));
  // The list is refilled around the selection, which must stay on the same device and must not be
  // reported as a new choice.
  devices.addSource({6, "headset", "Headset", false, 16000, 1});
  QTRY_COMPARE(picker->count(), 4);
  EXPECT_EQ(picker->currentText(), QStringLiteral("USB Mic"));

  // The stored device is no longer listed, so the picker adds an item at the end. Its text is the
  // stored name, as the description went with the device.
  devices.removeSource(3);
  QTRY_COMPARE(items(picker), (QStringList{"Auto-detect (Built-in Audio)", "Built-in Audio", "Headset", "usb"}));
  EXPECT_EQ(picker->currentText(), QStringLiteral("usb")) << "the unplugged device stays selected";

  // Auto-detect is stored as the absence of the key, not as an empty or special value.
  picker->setCurrentIndex(0);
  EXPECT_FALSE(defaults.contains(key(SettingsKey::selectedMicrophoneUID)));
  EXPECT_EQ(picker->count(), 3) << "the extra item goes with the stored UID";
  EXPECT_TRUE(wakeWordCalls.empty());
  EXPECT_EQ(preRollCalls, 0);
}

TEST_F(DictationPane, EachControlStoresItsValueBeforeItsClosure) {
  const SettingsServices s = services(false);
  std::vector<bool> storedAtCall;
  // Built by hand instead of with makePane(), because the pre-roll closure has to read the store
  // at the moment it is called.
  DictationSettingsView pane(
      s, [&](bool editing) { wakeWordCalls.push_back(editing); },
      [&] { storedAtCall.push_back(defaults.boolValue(key(SettingsKey::preRollEnabled))); });
  child<QCheckBox>(pane, "PreRollToggle")->setChecked(true);
  child<QCheckBox>(pane, "PreRollToggle")->setChecked(false);
  // The store already held the new value at each call, so a listener that reads the setting in the
  // closure does not see the old one.
  EXPECT_EQ(storedAtCall, (std::vector<bool>{true, false}));
  child<QCheckBox>(pane, "MuteWhenDictatingToggle")->setChecked(true);
  EXPECT_TRUE(defaults.boolValue(key(SettingsKey::muteWhenDictating)));
  child<QCheckBox>(pane, "InteractionSoundToggle")->setChecked(true);
  EXPECT_TRUE(defaults.boolValue(key(SettingsKey::interactionSound)));
  child<QComboBox>(pane, "InputMethodPicker")->setCurrentIndex(1);
  EXPECT_EQ(defaults.stringValue(key(SettingsKey::inputMethod)), QStringLiteral("directInput"));
  EXPECT_TRUE(shown(pane, "DirectInputNote"));

  auto* slider = child<QSlider>(pane, "VadSlider");
  std::vector<double> written;
  // The slider starts at 5, so the first value, 3, is a real change and is written like the
  // others.
  for (int tenths = 3; tenths <= 10; ++tenths) {
    slider->setValue(tenths);
    written.push_back(defaults.doubleValue(key(SettingsKey::vadHangoverSeconds)));
  }
  // Compared exactly: 3 divided by 10.0 gives the same double as the literal 0.3, while 3 times
  // 0.1 would give 0.30000000000000004 and fail.
  EXPECT_EQ(written, (std::vector<double>{0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0}));
  EXPECT_EQ(child<QLabel>(pane, "VadValue")->text(), QStringLiteral("1.0 sec"));

  child<QCheckBox>(pane, "WakeWordToggle")->setChecked(true);
  EXPECT_TRUE(defaults.boolValue(key(SettingsKey::wakeWordEnabled)));
  EXPECT_TRUE(shown(pane, "StartPhraseRow"));
  EXPECT_EQ(child<QLabel>(pane, "StartPhrase")->text(), QStringLiteral("ディクテーション (default)"));
  child<QCheckBox>(pane, "WakeWordToggle")->setChecked(false);
  // Each change of the start-phrase switch reports false once, whether it was turned on or off;
  // none of the earlier controls reported anything here.
  EXPECT_EQ(wakeWordCalls, (std::vector<bool>{false, false}));
}

TEST_F(DictationPane, TheRecorderStoresItsBindingAndResetStoresTheDefaults) {
  const SettingsServices s = services();
  auto pane = makePane(s);
  pane->show();
  // The object name contains the mode's own spelling, hence the lower-case "hands".
  child<QPushButton>(*pane, "EdithandsFreeButton")->click();
  ASSERT_NE(pane->recorderSheet(), nullptr);
  EXPECT_EQ(pane->editingMode(), ShortcutEditingMode::handsFree);
  // True means that the open recorder took the key press.
  EXPECT_TRUE(monitor.pressLocal(platform::KeyCode::v));
  monitor.releaseLocal(platform::KeyCode::v);
  pane->recorderSheet()->saveButton()->click();
  // Closing the sheet may need a turn of the event loop before the chip and the editing mode are
  // checked.
  QCoreApplication::processEvents();
  EXPECT_EQ(pane->handsFreeChip()->text(), QStringLiteral("V"));
  EXPECT_EQ(AppSettings(defaults).handsFreeKeyBinding(), (KeyBinding{9, 0, false, false, "V"}));
  EXPECT_EQ(pane->editingMode(), std::nullopt);
  EXPECT_FALSE(monitor.pressLocal(platform::KeyCode::v)) << "the recorder no longer listens";
  monitor.releaseLocal(platform::KeyCode::v);

  child<QPushButton>(*pane, "ResetShortcutsButton")->click();
  EXPECT_EQ(AppSettings(defaults).handsFreeKeyBinding(), AppSettings::defaultHandsFreeKeyBinding());
  EXPECT_EQ(AppSettings(defaults).pushModeKeyBinding(), AppSettings::defaultPushModeKeyBinding());
  EXPECT_EQ(pane->handsFreeChip()->text(), QStringLiteral("Right ⌃ (×2)"));
  // Reset writes the defaults into the store and does not just remove the keys: the push binding
  // was never changed in this test, yet it is now present.
  EXPECT_TRUE(defaults.contains(key(SettingsKey::pushModeKeyBinding)));

  child<QPushButton>(*pane, "EditpushButton")->click();
  // The recorder is left in the middle of a capture, so the pane is destroyed while the recorder
  // is still listening.
  monitor.pressLocal(rightControl);
  pane.reset();
  EXPECT_EQ(monitor.registry().localCount(), 0u) << "a recorder open with the pane goes with it";
}

TEST_F(DictationPane, TheStartPhraseEditorAlwaysEndsWithFalse) {
  defaults.setBool(key(SettingsKey::wakeWordEnabled), true);
  const SettingsServices s = services();
  {
    auto pane = makePane(s);
    pane->show();
    child<QPushButton>(*pane, "EditStartPhraseButton")->click();
    ASSERT_NE(pane->wakeWordEditor(), nullptr);
    // The spaces around the phrase are trimmed before it is stored and shown, while the text
    // itself is kept.
    pane->wakeWordEditor()->field()->setText(QStringLiteral("  はじめます  "));
    pane->wakeWordEditor()->saveButton()->click();
    EXPECT_EQ(pane->wakeWordPhraseLabel()->text(), QStringLiteral("はじめます"));
    EXPECT_EQ(wakeWordCalls, (std::vector<bool>{true, false}));

    child<QPushButton>(*pane, "EditStartPhraseButton")->click();
    // An empty field would be a visible change if Cancel stored it, so the old phrase must still
    // be there afterwards.
    pane->wakeWordEditor()->field()->setText(QString());
    pane->wakeWordEditor()->cancelButton()->click();
    EXPECT_EQ(wakeWordCalls, (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(AppSettings(defaults).wakeWordPhrase(), QStringLiteral("はじめます")) << "Cancel stores nothing";

    child<QPushButton>(*pane, "EditStartPhraseButton")->click();
    // The editor goes without Save or Cancel being pressed, and the closing false must still be
    // sent, exactly once.
    delete pane->wakeWordEditor();
    EXPECT_EQ(wakeWordCalls, (std::vector<bool>{true, false, true, false, true, false}));

    // Left open on purpose: the end of the block destroys the pane and its editor together.
    child<QPushButton>(*pane, "EditStartPhraseButton")->click();
  }
  // Four openings give four pairs of true and false. The list belongs to the fixture, so it can
  // still be read after the pane is gone, and a doubled or missing false would show.
  EXPECT_EQ(wakeWordCalls, (std::vector<bool>{true, false, true, false, true, false, true, false}))
      << "the pane going away with the editor open";
}

TEST_F(DictationPane, Pictures) {
  ASSERT_EQ(test::pinFonts(), "");
  const struct {
    const char* name;
    bool local;
  } cases[] = {{"settings-dictation-online", false}, {"settings-dictation-local", true}};
  defaults.setBool(key(SettingsKey::wakeWordEnabled), true);
  for (const auto& c : cases) {
    // Set before the pane is built, since the engine decides whether the pause block is part of
    // the picture.
    defaults.setString(key(SettingsKey::engineType), c.local ? QStringLiteral("parlet") : QStringLiteral("speechmatics"));
    const SettingsServices s = services();
    auto pane = makePane(s);
    pane->resize(560, 980);
    pane->show();
    // The devices must have arrived before the picture is taken, or the picker could still be
    // drawn without them.
    QTRY_COMPARE(pane->microphonePicker()->count(), 3);
    test::nextTurn();
    EXPECT_EQ(test::checkScreenshot(*pane, QString::fromLatin1(c.name)), "");
  }
  // The last case left the local engine in the store, but these pictures show only the recorder
  // sheet.
  const SettingsServices s = services();
  auto pane = makePane(s);
  pane->show();
  pane->editShortcut(ShortcutEditingMode::pushToTalk);
  test::nextTurn();
  EXPECT_EQ(test::checkScreenshot(*pane->recorderSheet(), QStringLiteral("settings-shortcut-recording")), "");
  // Pressed without a release, modifiers first, so the sheet is pictured with a combination of
  // both modifiers and a key.
  monitor.pressLocal(platform::KeyCode::shift);
  monitor.pressLocal(platform::KeyCode::command);
  monitor.pressLocal(platform::KeyCode::v);
  test::nextTurn();
  EXPECT_EQ(test::checkScreenshot(*pane->recorderSheet(), QStringLiteral("settings-shortcut-captured")), "");
}

}  // namespace
}  // namespace sorvane
