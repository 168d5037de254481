// The Presets tab over an in-memory store, fake permissions and a manual clock: when presets are unavailable, the
// first switch to a preset applying its built-in values, each preset keeping its own word list, changes stored into
// the preset the store names active, the custom prompt, and the screen-capture warning.
#include "src/ui/settings/PresetsSettingsView.h"

#include "src/ui/settings/CustomPromptEditorSheet.h"
#include "src/ui/settings/OnlineGlossarySettingsView.h"

#include "PaneLookup.h"
#include "SettingsFakes.h"
#include "UiFixture.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "../QtPrinters.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using test::child;
using test::shown;

QString key(const char* name) { return QString::fromLatin1(name); }

// The fakes from SettingsFakes are shared by the pane and the test. The tests wrap `defaults` in a
// new AppSettings for each look, so what they compare is what the store holds and not the state of
// a long-lived object.
class PresetsPane : public ::testing::Test, protected test::SettingsFakes {
 protected:
  // The callback captures the fixture, and each test keeps its services in a local declared before
  // the pane, so both outlive the pane.
  std::unique_ptr<PresetsSettingsView> makePane(const SettingsServices& s) {
    return std::make_unique<PresetsSettingsView>(s, [this] { ++glossaryChanges; });
  }
  // Reads the list stored inside the given preset, which is separate from the current list that
  // AppSettings::glossaryEntries() returns.
  QStringList words(TranscriptionPresetKind kind) const {
    QStringList out;
    for (const GlossaryEntry& e : AppSettings(defaults).preset(kind).glossaryEntries) out << e.word;
    return out;
  }

  int glossaryChanges = 0;
};

TEST_F(PresetsPane, UnavailableWithTheLocalEngineOrWithoutAUserHash) {
  const struct {
    bool userHash;
    std::optional<QString> engine;
    bool unavailable;
  } cases[] = {
      {true, std::nullopt, false},
      {true, QStringLiteral("speechmatics"), false},
      {true, QStringLiteral("parlet"), true},
      {false, std::nullopt, true},
  };
  for (const auto& c : cases) {
    // The store lives through all the cases, so a case without an engine has to remove the key.
    // Otherwise the last case would inherit "parlet" from the one before and be unavailable for
    // that reason instead of the missing user hash.
    if (c.engine) defaults.setString(key(SettingsKey::engineType), *c.engine);
    else defaults.removeObject(key(SettingsKey::engineType));
    const SettingsServices s = services(c.userHash);
    // Counted after services() has run, so that only writes made while the pane is built can make
    // a difference.
    const int writes = defaults.writeCount();
    auto pane = makePane(s);
    EXPECT_EQ(defaults.writeCount(), writes) << "building writes nothing";
    EXPECT_EQ(pane->presetsUnavailable(), c.unavailable);
    EXPECT_EQ(child<QLabel>(*pane, "PresetIntroduction")->text().startsWith(QStringLiteral("Presets are not available")),
              c.unavailable);
    // The picker stays in both situations; what changes is that its quality button is disabled and
    // the description and details disappear. The pane itself is not shown in this test, which is
    // why visibility is asked relative to it.
    EXPECT_TRUE(shown(*pane, "PresetPicker"));
    EXPECT_EQ(child<QPushButton>(*pane, "QualityPreset")->isEnabled(), !c.unavailable);
    EXPECT_EQ(shown(*pane, "PresetDescription"), !c.unavailable);
    EXPECT_EQ(shown(*pane, "DetailsSection"), !c.unavailable);
  }
}

TEST_F(PresetsPane, TheFirstSwitchToQualityAppliesItsBuiltInValues) {
  AppSettings(defaults).initializePresets();
  const SettingsServices s = services();
  auto pane = makePane(s);
  // The starting point is speed with correction and dictionary off, and each control that depends
  // on one of them disabled. Without this check, the values found after the switch could have been
  // there before.
  EXPECT_EQ(pane->activePreset(), TranscriptionPresetKind::speed);
  EXPECT_FALSE(child<QCheckBox>(*pane, "LlmCorrectionToggle")->isChecked());
  EXPECT_FALSE(child<QPushButton>(*pane, "EditPrompt")->isEnabled()) << "correction off";
  EXPECT_FALSE(child<QCheckBox>(*pane, "DeepContextToggle")->isEnabled()) << "correction off";
  EXPECT_FALSE(child<QPushButton>(*pane, "EditGlossary")->isEnabled()) << "dictionary off";

  child<QPushButton>(*pane, "QualityPreset")->click();
  EXPECT_EQ(defaults.stringValue(key(SettingsKey::activePreset)), QStringLiteral("quality"));
  // These are the keys for the settings in force, not the copy inside the preset: selecting a
  // preset has to write its values out to them.
  for (const char* name : {SettingsKey::glossaryEnabled, SettingsKey::llmCorrectionEnabled,
                           SettingsKey::deepContextEnabled}) {
    EXPECT_TRUE(defaults.boolValue(key(name))) << name;
  }
  EXPECT_TRUE(child<QCheckBox>(*pane, "GlossaryToggle")->isChecked());
  EXPECT_TRUE(child<QCheckBox>(*pane, "LlmCorrectionToggle")->isChecked());
  EXPECT_TRUE(child<QCheckBox>(*pane, "DeepContextToggle")->isChecked());
  EXPECT_TRUE(child<QPushButton>(*pane, "EditPrompt")->isEnabled());
  EXPECT_TRUE(AppSettings(defaults).glossaryEntries().isEmpty());
  // At least one report is required, not an exact number, because a switch may touch the
  // dictionary in more than one step.
  EXPECT_GE(glossaryChanges, 1);
  EXPECT_TRUE(child<QLabel>(*pane, "PresetDescription")->text().startsWith(QStringLiteral("Takes a little longer")));
  // The empty prompt shows the example and has no tooltip.
  EXPECT_TRUE(child<QLabel>(*pane, "PromptPreview")->text().startsWith(QStringLiteral("For example:")));
  EXPECT_TRUE(child<QLabel>(*pane, "PromptPreview")->toolTip().isEmpty());
}

TEST_F(PresetsPane, EachPresetKeepsItsOwnWordList) {
  AppSettings(defaults).initializePresets();
  const SettingsServices s = services();
  auto pane = makePane(s);
  // Speed starts with the dictionary off, so this click turns it on. That also enables the word
  // list and must be reported exactly once.
  child<QCheckBox>(*pane, "GlossaryToggle")->click();
  EXPECT_TRUE(AppSettings(defaults).preset(TranscriptionPresetKind::speed).glossaryEnabled);
  EXPECT_EQ(glossaryChanges, 1);

  pane->openGlossaryEditor();
  QDialog* sheet = pane->glossaryEditor();
  ASSERT_NE(sheet, nullptr);
  auto* editor = sheet->findChild<OnlineGlossarySettingsView*>();
  ASSERT_NE(editor, nullptr);
  // The list is empty, so the new entry is row 0 and its field is found as "Word0".
  editor->addEntry();
  child<QLineEdit>(*editor, "Word0")->setFocus();
  QTest::keyClicks(child<QLineEdit>(*editor, "Word0"), QStringLiteral("Sorvane"));
  child<QPushButton>(*sheet, "GlossaryDone")->click();
  test::nextTurn();
  // No event loop is running beneath the test body to carry out a deleteLater(), so deferred
  // deletions are delivered by hand. `sheet` and `editor` must not be used after this.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(pane->glossaryEditor(), nullptr);
  EXPECT_EQ(words(TranscriptionPresetKind::speed), QStringList{"Sorvane"}) << "the preset took the editor's list";

  // Going to quality and back shows both directions: quality brings its own empty list into force,
  // and speed then restores "Sorvane" and the ticked dictionary from its stored copy.
  child<QPushButton>(*pane, "QualityPreset")->click();
  EXPECT_TRUE(AppSettings(defaults).glossaryEntries().isEmpty());
  child<QPushButton>(*pane, "SpeedPreset")->click();
  ASSERT_EQ(AppSettings(defaults).glossaryEntries().size(), 1);
  EXPECT_EQ(AppSettings(defaults).glossaryEntries().first().word, QStringLiteral("Sorvane"));
  EXPECT_TRUE(child<QCheckBox>(*pane, "GlossaryToggle")->isChecked());
}

TEST_F(PresetsPane, ChangesGoIntoThePresetTheStoreNamesActive) {
  AppSettings(defaults).initializePresets();
  const SettingsServices s = services();
  auto pane = makePane(s);  // shows speed
  AppSettings(defaults).selectPreset(TranscriptionPresetKind::quality);  // switched elsewhere meanwhile
  child<QCheckBox>(*pane, "GlossaryToggle")->click();  // the pane still shows speed's values: switched on
  // Had the click been stored in the preset on display, speed would now have the dictionary on.
  EXPECT_FALSE(AppSettings(defaults).preset(TranscriptionPresetKind::speed).glossaryEnabled) << "speed untouched";
  const TranscriptionPreset quality = AppSettings(defaults).preset(TranscriptionPresetKind::quality);
  EXPECT_TRUE(quality.glossaryEnabled);
  // The pane still shows speed's unticked correction box, so a true value here means that the
  // stored preset was filled from the keys and not from the other controls.
  EXPECT_TRUE(quality.llmCorrectionEnabled) << "the other values are those the keys hold";
  EXPECT_TRUE(defaults.boolValue(key(SettingsKey::glossaryEnabled)));
}

TEST_F(PresetsPane, TheCustomPromptIsStoredAsTypedIntoTheActivePreset) {
  AppSettings(defaults).initializePresets();
  AppSettings(defaults).selectPreset(TranscriptionPresetKind::quality);
  const SettingsServices s = services();
  auto pane = makePane(s);
  child<QPushButton>(*pane, "EditPrompt")->click();
  ASSERT_NE(pane->promptEditor(), nullptr);
  // The newline at the end is deliberate: the key, the preset, the preview and the tooltip must
  // all keep it, so trimming at any stage fails a check below.
  pane->promptEditor()->editor()->setPlainText(QStringLiteral("Write plainly\n"));
  pane->promptEditor()->saveButton()->click();
  EXPECT_EQ(defaults.stringValue(key(SettingsKey::customInstruction)), QStringLiteral("Write plainly\n"));
  EXPECT_EQ(AppSettings(defaults).preset(TranscriptionPresetKind::quality).customInstruction,
            QStringLiteral("Write plainly\n"));
  EXPECT_EQ(child<QLabel>(*pane, "PromptPreview")->text(), QStringLiteral("Write plainly\n"));
  EXPECT_EQ(child<QLabel>(*pane, "PromptPreview")->toolTip(), QStringLiteral("Write plainly\n"));
}

TEST_F(PresetsPane, ScreenContextWithoutCaptureShowsTheWarningWithOpenSettings) {
  AppSettings(defaults).initializePresets();
  AppSettings(defaults).selectPreset(TranscriptionPresetKind::quality);
  const SettingsServices s = services();
  {
    auto pane = makePane(s);
    EXPECT_FALSE(shown(*pane, "ScreenCaptureWarning")) << "capture is allowed in an X11 session";
  }
  // Changed before the second pane is built, so this pane finds capture refused from the start.
  // Quality has screen context on, which is the other condition for the warning.
  probe.captureScreen = false;
  auto pane = makePane(s);
  EXPECT_TRUE(shown(*pane, "ScreenCaptureWarning"));
  child<QPushButton>(*pane, "OpenScreenCaptureSettings")->click();
  // The fake opener only records the request, so the test sees which panel was asked for without
  // opening one.
  EXPECT_EQ(panels.opened, std::vector<platform::SettingsPanel>{platform::SettingsPanel::screenRecording});
  // Capture is still refused here, so the warning must go because screen context is off; the
  // second click brings it back.
  child<QCheckBox>(*pane, "DeepContextToggle")->click();
  EXPECT_FALSE(shown(*pane, "ScreenCaptureWarning"));
  EXPECT_FALSE(AppSettings(defaults).preset(TranscriptionPresetKind::quality).deepContextEnabled);
  child<QCheckBox>(*pane, "DeepContextToggle")->click();
  EXPECT_TRUE(shown(*pane, "ScreenCaptureWarning"));
  // Changing the fake notifies nobody. It is the show() that follows which makes the pane ask
  // again and drop the warning, while screen context stays on.
  probe.captureScreen = true;
  pane->show();
  EXPECT_FALSE(shown(*pane, "ScreenCaptureWarning")) << "checked again when the pane is drawn anew";
}

}  // namespace
}  // namespace sorvane
