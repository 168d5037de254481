// The typed settings view: defaults of absent keys, clamping and normalisation, JSON keys that fail to decode,
// the version string and the session fingerprint; presets; the setup progress. Over the in-memory store, plus
// one pass over the real file store in a temporary folder.

#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/FileUserDefaults.h"
#include "src/core/AppSettings.h"
#include "src/core/BuiltInFillerWords.h"
#include "src/core/SetupState.h"

#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvane {
namespace {

using platform::MemoryUserDefaults;

// The tests put raw values into the store, as an earlier run would have left them, and read them
// back through the typed view. The store must be declared before the settings built over it, since
// members are initialised in declaration order.
class AppSettingsTest : public testing::Test {
 protected:
  MemoryUserDefaults store;
  AppSettings settings{store};
};

TEST_F(AppSettingsTest, FreshStoreDefaults) {
  // These read true although the store holds nothing, so the typed view has to tell an absent key
  // from a stored false. The store's own boolValue, used further down, gives false for an absent
  // key.
  EXPECT_TRUE(settings.showInDock());
  EXPECT_TRUE(settings.isHistoryPanelVisible());
  EXPECT_TRUE(settings.showSettingsPanelOnStartup());
  EXPECT_TRUE(settings.selectToEditEnabled());
  EXPECT_TRUE(settings.usageStatsEnabled());
  EXPECT_TRUE(settings.fillerRemoval());
  EXPECT_TRUE(settings.livePreviewEnabled());
  EXPECT_FALSE(settings.interactionSound());
  EXPECT_FALSE(store.boolValue(SettingsKey::wakeWordEnabled));
  EXPECT_FALSE(store.boolValue(SettingsKey::preRollEnabled));
  EXPECT_FALSE(store.boolValue(SettingsKey::muteWhenDictating));
  EXPECT_EQ(settings.engineKind(), EngineKind::speechmatics);
  EXPECT_EQ(settings.inputMethod(), InputMethod::paste);
  EXPECT_EQ(settings.wakeWordPhrase(), "ディクテーション");
  EXPECT_EQ(settings.hotWordWeight(), 3.0f);
  EXPECT_EQ(settings.livePreviewMaxLines(), 6);
  EXPECT_EQ(settings.livePreviewUpdateIntervalMs(), 0);
  EXPECT_EQ(settings.vadHangoverFrames(), 16u);
  // No value rather than a default number: the delay counts only while its override is switched
  // on.
  EXPECT_EQ(settings.effectiveMaxDelaySeconds(), std::nullopt);
  EXPECT_EQ(settings.customInstruction(), std::nullopt);
  EXPECT_EQ(settings.customFillerWords(), std::nullopt);
  EXPECT_TRUE(settings.glossaryEntries().isEmpty());
  EXPECT_EQ(settings.pushModeKeyBinding(), AppSettings::defaultPushModeKeyBinding());
  EXPECT_EQ(settings.handsFreeKeyBinding(), AppSettings::defaultHandsFreeKeyBinding());
  EXPECT_EQ(store.writeCount(), 0);  // reading never writes
}

TEST_F(AppSettingsTest, StoredFalseIsNotAbsent) {
  store.setBool(SettingsKey::showInDock, false);
  store.setBool(SettingsKey::interactionSound, true);
  // Zero is a real weight here and stays zero instead of turning into the default 3. The hangover
  // time and the number of preview lines treat a stored zero as unset.
  store.setFloat(SettingsKey::hotWordWeight, 0.0f);
  EXPECT_FALSE(settings.showInDock());
  EXPECT_TRUE(settings.interactionSound());
  EXPECT_EQ(settings.hotWordWeight(), 0.0f);
  // A wrong type converts as the store converts it.
  store.setString(SettingsKey::fillerRemoval, "NO");
  // The default is true, so false can only come from converting the text.
  EXPECT_FALSE(settings.fillerRemoval());
}

TEST_F(AppSettingsTest, LinuxDefaultBindingsAreRightControl) {
  const KeyBinding push = AppSettings::defaultPushModeKeyBinding();
  // Both defaults use the same key and flags. They differ only in the fourth field and the label.
  EXPECT_EQ(push, (KeyBinding{62, 0x40000, true, false, "Right ⌃"}));
  EXPECT_EQ(AppSettings::defaultHandsFreeKeyBinding(), (KeyBinding{62, 0x40000, true, true, "Right ⌃ (×2)"}));
}

TEST_F(AppSettingsTest, EngineAndInputMethodRawValues) {
  // Raw values match exactly, case included. Whatever does not match, the empty string too, reads
  // as speechmatics.
  for (const char* other : {"Parlet", "PARLET", "speechmatics", "", "local"}) {
    store.setString(SettingsKey::engineType, other);
    EXPECT_EQ(settings.engineKind(), EngineKind::speechmatics) << other;
    // The fingerprint carries the engine that was resolved, not the stored text. The separator in
    // the prefix makes sure the whole first field is compared.
    EXPECT_TRUE(settings.sessionSettingsFingerprint().startsWith("speechmatics\x1F")) << other;
  }
  store.setString(SettingsKey::engineType, "parlet");
  EXPECT_EQ(settings.engineKind(), EngineKind::parlet);
  store.setString(SettingsKey::inputMethod, "directInput");
  EXPECT_EQ(settings.inputMethod(), InputMethod::directInput);
  store.setString(SettingsKey::inputMethod, "DirectInput");
  EXPECT_EQ(settings.inputMethod(), InputMethod::paste);
}

TEST_F(AppSettingsTest, MaximumDelay) {
  const double inf = std::numeric_limits<double>::infinity();
  // The result has one decimal and lies between 0.7 and 2.0. For example, 0.74 becomes 0.7, 0.75
  // becomes 0.8 and 1.25 becomes 1.3, so halves round up; 5 and infinity end at 2.0. NaN has no
  // place in the range and gives the lower bound.
  const std::pair<double, double> cases[] = {{0, 0.7},   {0.74, 0.7}, {0.75, 0.8},  {1.25, 1.3},
                                             {5, 2.0},   {-1, 0.7},   {2.0, 2.0},   {inf, 2.0},
                                             {-inf, 0.7}, {std::nan(""), 0.7}, {1e308, 2.0}};
  store.setBool(SettingsKey::overrideMaxDelayEnabled, true);
  for (const auto& [stored, expected] : cases) {
    store.setDouble(SettingsKey::maxDelaySeconds, stored);
    // Stops the test before the dereference below if there is no value.
    ASSERT_TRUE(settings.effectiveMaxDelaySeconds()) << stored;
    EXPECT_DOUBLE_EQ(*settings.effectiveMaxDelaySeconds(), expected) << stored;
  }
  store.removeObject(SettingsKey::maxDelaySeconds);
  // With the override on, an absent delay reads as the lower bound; with it off, even a valid
  // stored 1.5 is ignored.
  EXPECT_EQ(settings.effectiveMaxDelaySeconds(), 0.7);
  store.setBool(SettingsKey::overrideMaxDelayEnabled, false);
  store.setDouble(SettingsKey::maxDelaySeconds, 1.5);
  EXPECT_EQ(settings.effectiveMaxDelaySeconds(), std::nullopt);
}

TEST_F(AppSettingsTest, LivePreview) {
  // Intervals are cut down to a multiple of 50 and kept between 0 and 1000: 77 gives 50, 999 gives
  // 950, and 1234 gives 1000 rather than 1200. Negative values down to the smallest integer give
  // 0.
  const std::pair<qint64, qint64> reads[] = {{77, 50},     {1234, 1000}, {-5, 0},  {0, 0},
                                             {1, 0},       {50, 50},     {999, 950},
                                             {std::numeric_limits<qint64>::min(), 0}};
  for (const auto& [stored, expected] : reads) {
    store.setInteger(SettingsKey::livePreviewUpdateIntervalMs, stored);
    EXPECT_EQ(settings.livePreviewUpdateIntervalMs(), expected) << stored;
  }
  settings.setLivePreviewUpdateIntervalMs(149);
  // Checked in the store itself, because the getter would normalise 149 to 100 as well and hide a
  // setter that stored it raw.
  EXPECT_EQ(store.object(SettingsKey::livePreviewUpdateIntervalMs), QVariant(qint64(100)));
  settings.setLivePreviewUpdateIntervalMs(-3);
  EXPECT_EQ(store.object(SettingsKey::livePreviewUpdateIntervalMs), QVariant(qint64(0)));

  // Of these values only 1, 3 and 6 are kept. The others fall back to the default 6 instead of
  // moving to the nearest choice, so 2 becomes 6 and not 1 or 3.
  const std::pair<qint64, qint64> lines[] = {{2, 6}, {0, 6}, {1, 1}, {3, 3}, {6, 6}, {-1, 6}};
  for (const auto& [stored, expected] : lines) {
    store.setInteger(SettingsKey::livePreviewMaxLines, stored);
    EXPECT_EQ(settings.livePreviewMaxLines(), expected) << stored;
  }
}

TEST_F(AppSettingsTest, HangoverFrames) {
  const double inf = std::numeric_limits<double>::infinity();
  // The values in range agree with seconds / 0.032 rounded to the nearest whole number: 0.3 gives
  // 9.375, so 9; 0.4 gives 12.5, so 13; 1.0 gives 31.25, so 31. A stored 0 counts as unset and
  // gives the same 16 as 0.5, and so does NaN. Negative times give 0 frames, not the default.
  const std::pair<double, uint32_t> cases[] = {
      {0, 16},     {0.3, 9},         {0.4, 13},       {0.5, 16},         {1.0, 31},
      // Out of the 32-bit range: clamped, never an undefined conversion.
      {-0.5, 0},   {-inf, 0},        {inf, 4294967295u}, {1e12, 4294967295u}, {std::nan(""), 16}};
  for (const auto& [seconds, frames] : cases) {
    store.setDouble(SettingsKey::vadHangoverSeconds, seconds);
    EXPECT_EQ(settings.vadHangoverFrames(), frames) << seconds;
  }
}

TEST_F(AppSettingsTest, CustomFillerWords) {
  // The built-in words in reverse order, padded with white space and followed by blank entries.
  // The setter has to see through all of this and recognise the built-in list.
  QStringList reordered = builtInFillerWords();
  std::reverse(reordered.begin(), reordered.end());
  for (QString& w : reordered) w = "  " + w + "\n";
  reordered << "   " << "";
  // An earlier list is in place first, so the check shows that the setter removes the key and does
  // not merely skip writing it.
  store.setStringArray(SettingsKey::customFillerWords, {"stale"});
  settings.setCustomFillerWords(reordered);
  EXPECT_FALSE(store.contains(SettingsKey::customFillerWords));
  EXPECT_EQ(settings.customFillerWords(), std::nullopt);

  // For a custom list the setter trims the words and drops empty ones, but keeps order and
  // duplicates.
  settings.setCustomFillerWords(QStringList{" um ", "えー", "えー", ""});
  EXPECT_EQ(store.stringArrayValue(SettingsKey::customFillerWords), QStringList({"um", "えー", "えー"}));
  EXPECT_EQ(settings.customFillerWords(), QStringList({"um", "えー", "えー"}));

  // One word more than the built-in list is enough to make it a custom list, which is then stored
  // in full.
  QStringList plusOne = builtInFillerWords();
  plusOne << "まあ";
  settings.setCustomFillerWords(plusOne);
  EXPECT_EQ(settings.customFillerWords(), plusOne);

  // Stored by someone else exactly as built in: reads as no value. In another order it is a custom list.
  store.setStringArray(SettingsKey::customFillerWords, builtInFillerWords());
  EXPECT_EQ(settings.customFillerWords(), std::nullopt);
  store.setStringArray(SettingsKey::customFillerWords, reordered.mid(0, 11));
  EXPECT_TRUE(settings.customFillerWords());

  // Decomposed kana (て + U+3099) is the same word once in NFC.
  QStringList decomposed = builtInFillerWords();
  // Both で of the word are spelled as て plus the combining mark. The word looked up must stay in
  // the built-in list: otherwise indexOf gives -1, which is no valid index for replace.
  decomposed.replace(decomposed.indexOf("ですので"), QString("て") + QChar(0x3099) + "すの" + "て" + QChar(0x3099));
  settings.setCustomFillerWords(decomposed);
  EXPECT_FALSE(store.contains(SettingsKey::customFillerWords));

  settings.setCustomFillerWords(std::nullopt);
  EXPECT_FALSE(store.contains(SettingsKey::customFillerWords));
  // An empty list is a real choice: remove nothing.
  settings.setCustomFillerWords(QStringList{});
  // Differs from the nullopt above, which stands for the built-in words; a reader must not treat
  // the two alike.
  EXPECT_EQ(settings.customFillerWords(), QStringList{});
}

TEST_F(AppSettingsTest, WakePhrase) {
  // Each has fewer than three characters that count. Punctuation and spaces do not count, and the
  // half-width ｶﾞｶﾞ is four code points but only two characters, ガガ. カナダ below, with three, is
  // accepted.
  for (const char* tooShort : {"ab", "、 ！", "ｶﾞｶﾞ", "  "}) {
    settings.setWakeWordPhrase(tooShort);
    EXPECT_EQ(store.stringValue(SettingsKey::wakeWordPhrase), QString("ディクテーション")) << tooShort;
    // Written past the setter, so the getter has to apply the same check to whatever it finds
    // stored.
    store.setString(SettingsKey::wakeWordPhrase, tooShort);
    EXPECT_EQ(settings.wakeWordPhrase(), "ディクテーション") << tooShort;
  }
  settings.setWakeWordPhrase("  カナダ\n");
  EXPECT_EQ(store.stringValue(SettingsKey::wakeWordPhrase), QString("カナダ"));
  EXPECT_EQ(settings.wakeWordPhrase(), "カナダ");
  // Hiragana comes back as typed and is not turned into the katakana spelling used just before.
  settings.setWakeWordPhrase("かなだ");
  EXPECT_EQ(settings.wakeWordPhrase(), "かなだ");
  // The getter trims as well, since a value stored directly has not been through the setter. The
  // space inside the phrase stays.
  store.setString(SettingsKey::wakeWordPhrase, " Hey you ");
  EXPECT_EQ(settings.wakeWordPhrase(), "Hey you");
}

TEST_F(AppSettingsTest, CustomInstruction) {
  store.setString(SettingsKey::customInstruction, " \n");
  // White space alone counts as no instruction, while any other text comes back untouched, outer
  // spaces and line break included.
  EXPECT_EQ(settings.customInstruction(), std::nullopt);
  store.setString(SettingsKey::customInstruction, " Be brief.\n");
  EXPECT_EQ(settings.customInstruction(), QString(" Be brief.\n"));
}

TEST_F(AppSettingsTest, KeyBindingsThatDoNotDecodeReadAsDefaultAndStayStored) {
  // The fourth field of the binding has no key in this JSON and reads as false, so records without
  // it still decode.
  store.setData(SettingsKey::pushModeKeyBinding,
                R"({"keyCode":1,"modifierFlags":0,"isModifierOnly":false,"displayName":"S"})");
  EXPECT_EQ(settings.pushModeKeyBinding(), (KeyBinding{1, 0, false, false, "S"}));

  // Three ways to fail: text that is not JSON, an object without its displayName, and an array in
  // place of an object. A missing name is not filled in, unlike the fourth field above.
  const QByteArray broken[] = {"{not json", R"({"keyCode":62,"modifierFlags":262144,"isModifierOnly":true})", "[]"};
  for (const QByteArray& bytes : broken) {
    store.setData(SettingsKey::handsFreeKeyBinding, bytes);
    // Unchanged bytes and an unchanged write count together show that reading neither repairs nor
    // deletes what it cannot decode.
    const int writes = store.writeCount();
    EXPECT_EQ(settings.handsFreeKeyBinding(), AppSettings::defaultHandsFreeKeyBinding());
    EXPECT_EQ(store.dataValue(SettingsKey::handsFreeKeyBinding), bytes);
    EXPECT_EQ(store.writeCount(), writes);
  }
  // Stored as text rather than data: not the form the setter writes, so the default applies.
  store.setString(SettingsKey::pushModeKeyBinding, "{}");
  EXPECT_EQ(settings.pushModeKeyBinding(), AppSettings::defaultPushModeKeyBinding());

  const KeyBinding custom{9, 0x100000 | 0x20000, false, false, "⇧ + ⌘ + V"};
  settings.setHandsFreeKeyBinding(custom);
  EXPECT_EQ(settings.handsFreeKeyBinding(), custom);
}

TEST_F(AppSettingsTest, GlossaryFallsBackToTheLegacyWords) {
  store.setStringArray(SettingsKey::glossaryWords, {" 東京 ", "大阪"});
  const auto first = settings.glossaryEntries();
  const auto second = settings.glossaryEntries();
  ASSERT_EQ(first.size(), 2);
  EXPECT_EQ(first[0].word, " 東京 ");  // as stored; sanitising is the reader's step
  EXPECT_TRUE(first[0].reading.isEmpty());
  // Legacy words carry no id, so each read makes new ones. The fingerprint must leave ids out, or
  // two reads of unchanged settings would look like a change, which the next check rules out.
  EXPECT_NE(first[0].id, second[0].id);
  EXPECT_EQ(settings.sessionSettingsFingerprint(), settings.sessionSettingsFingerprint());
  EXPECT_FALSE(store.contains(SettingsKey::glossaryEntries));  // not written back

  // Data that does not decode is treated like an absent key: the two legacy words are used again,
  // and the bytes stay as they were.
  store.setData(SettingsKey::glossaryEntries, "garbage");
  EXPECT_EQ(settings.glossaryEntries().size(), 2);
  EXPECT_EQ(store.dataValue(SettingsKey::glossaryEntries), QByteArray("garbage"));

  settings.writeGlossaryJSON({}, SettingsKey::glossaryEntries);
  EXPECT_TRUE(settings.glossaryEntries().isEmpty());  // a decoded empty array wins over the legacy list
}

TEST_F(AppSettingsTest, JsonKeysReadAndWrite) {
  const QList<ReplacementEntry> rules{{QUuid::createUuid(), "a", "b"}};
  settings.writeReplacementsJSON(rules, SettingsKey::replacementEntries);
  EXPECT_EQ(settings.readReplacementsJSON(SettingsKey::replacementEntries), rules);
  // No value, not an empty list. The glossary's fallback to the legacy words relies on this
  // difference, because an empty list there is a valid answer.
  EXPECT_EQ(settings.readReplacementsJSON("settings.absent"), std::nullopt);
  // Well-formed JSON whose entry does not fit the record gives no value, just like broken JSON.
  store.setData(SettingsKey::replacementEntries, "[{\"replace\": 3}]");
  EXPECT_EQ(settings.readReplacementsJSON(SettingsKey::replacementEntries), std::nullopt);
  store.setData(SettingsKey::presetSpeed, "{");
  EXPECT_EQ(settings.readPresetJSON(SettingsKey::presetSpeed), std::nullopt);
}

TEST(VersionStringTest, NameVersionAndBuild) {
  using platform::FakeBundleInfo;
  EXPECT_EQ(AppSettings::versionString(FakeBundleInfo({{"CFBundleName", QString("Sorvane")},
                                                       {"CFBundleShortVersionString", QString("1.2.0")},
                                                       {"CFBundleVersion", QString("45")}})),
            "Sorvane Quorel 1.2.0 (45)");
  // The name already ends in the product word, so the word is not added a second time.
  EXPECT_EQ(AppSettings::versionString(FakeBundleInfo({{"CFBundleName", QString("Sorvane Quorel")},
                                                       {"CFBundleShortVersionString", QString("1.2.0")},
                                                       {"CFBundleVersion", QString("45")}})),
            "Sorvane Quorel 1.2.0 (45)");
  // Numbers in place of strings are not converted. They count as missing, like the absent short
  // version, and the placeholders "App" and "?" appear.
  EXPECT_EQ(AppSettings::versionString(FakeBundleInfo({{"CFBundleName", qint64(3)}, {"CFBundleVersion", qint64(45)}})),
            "App Quorel ? (?)");
  EXPECT_EQ(AppSettings::productName(), "Sorvane Quorel");
}

TEST_F(AppSettingsTest, FingerprintOfAFreshStore) {
  // Fourteen fields in a fixed order, joined by the control character 0x1F, which is unlikely to
  // occur in typed text. Absent settings appear with their defaults (0.7, 0.5, "paste"), so
  // storing a default explicitly need not change the fingerprint. A new field has to be added here
  // and in the test below.
  const QString expected = QStringList{"speechmatics", "false", "", "false", "false", "", "false", "0.7", "0.5",
                                       "paste", "true", "", "", "true"}
                               .join(QChar(0x1F));
  EXPECT_EQ(settings.sessionSettingsFingerprint(), expected);
}

TEST_F(AppSettingsTest, FingerprintOfAConfiguredStore) {
  store.setString(SettingsKey::engineType, "parlet");
  store.setBool(SettingsKey::glossaryEnabled, true);
  // Entries appear as word|reading, joined by commas and not trimmed: the second gives " x |",
  // with nothing after the bar because its reading is empty.
  settings.writeGlossaryJSON({{QUuid::createUuid(), "東京", "とうきょう"}, {QUuid::createUuid(), " x ", ""}},
                             SettingsKey::glossaryEntries);
  store.setBool(SettingsKey::llmCorrectionEnabled, true);
  store.setBool(SettingsKey::deepContextEnabled, true);
  store.setString(SettingsKey::customInstruction, " keep ");
  // The override is off, yet the delay still appears below, rounded from 1.25 to 1.3. A changed
  // delay therefore changes the fingerprint even while it has no effect.
  store.setBool(SettingsKey::overrideMaxDelayEnabled, false);
  store.setDouble(SettingsKey::maxDelaySeconds, 1.25);
  store.setDouble(SettingsKey::vadHangoverSeconds, 2);
  store.setString(SettingsKey::inputMethod, "directInput");
  store.setBool(SettingsKey::fillerRemoval, false);
  settings.setCustomFillerWords(QStringList{"um", "uh"});
  // The rule with a blank pattern is dropped, and of the two rules for "a" the later one wins,
  // which leaves "a>2".
  settings.writeReplacementsJSON({{QUuid::createUuid(), "a", "1"}, {QUuid::createUuid(), "  ", "dropped"},
                                  {QUuid::createUuid(), "a", "2"}},
                                 SettingsKey::replacementEntries);
  store.setBool(SettingsKey::selectToEditEnabled, false);
  const QString expected = QStringList{"parlet", "true", "東京|とうきょう, x |", "true", "true", " keep ", "false",
                                       "1.3", "2.0", "directInput", "false", "um,uh", "a>2", "false"}
                               .join(QChar(0x1F));
  EXPECT_EQ(settings.sessionSettingsFingerprint(), expected);
}

// --- Presets -------------------------------------------------------------------------------------------------------

class PresetTest : public AppSettingsTest {};

TEST_F(PresetTest, FreshInstallation) {
  settings.initializePresets();
  EXPECT_EQ(settings.activePreset(), TranscriptionPresetKind::speed);
  EXPECT_EQ(settings.preset(TranscriptionPresetKind::speed), TranscriptionPreset{});
  // Reads the key directly, because preset() would return the built-in values even if nothing had
  // been stored.
  EXPECT_EQ(settings.readPresetJSON(SettingsKey::presetQuality),
            TranscriptionPreset::builtIn(TranscriptionPresetKind::quality));
  EXPECT_TRUE(store.boolValue(SettingsKey::presetsInitialized));
  // The live keys are left alone.
  EXPECT_FALSE(store.contains(SettingsKey::glossaryEnabled));
  EXPECT_FALSE(store.contains(SettingsKey::llmCorrectionEnabled));
  EXPECT_FALSE(store.contains(SettingsKey::glossaryEntries));
}

TEST_F(PresetTest, InstallationWithLlmCorrectionKeepsItUnderQuality) {
  // Set before the first initialisation, like an installation that was in use before presets
  // existed. Its live values then go into the quality preset, legacy glossary words included, and
  // that preset becomes the active one.
  store.setBool(SettingsKey::llmCorrectionEnabled, true);
  store.setStringArray(SettingsKey::glossaryWords, {"a", "b", "c"});
  settings.initializePresets();
  EXPECT_EQ(settings.activePreset(), TranscriptionPresetKind::quality);
  const TranscriptionPreset quality = settings.preset(TranscriptionPresetKind::quality);
  EXPECT_TRUE(quality.llmCorrectionEnabled);
  ASSERT_EQ(quality.glossaryEntries.size(), 3);
  EXPECT_EQ(quality.glossaryEntries[2].word, "c");
  // The speed preset starts out empty and takes nothing from the live values.
  EXPECT_EQ(settings.preset(TranscriptionPresetKind::speed), TranscriptionPreset{});
}

TEST_F(PresetTest, InitialisingTwiceChangesNothing) {
  store.setBool(SettingsKey::glossaryEnabled, true);
  settings.initializePresets();
  // Dereferenced without a check, so this relies on the first initialisation having stored the
  // speed preset.
  const QByteArray speed = *store.dataValue(SettingsKey::presetSpeed);
  // With correction on, a first initialisation would choose quality, as in the test before. That
  // speed stays active shows that the second call stops at the presetsInitialized mark.
  store.setBool(SettingsKey::llmCorrectionEnabled, true);
  store.setString(SettingsKey::customInstruction, "changed");
  const int writes = store.writeCount();
  settings.initializePresets();
  // Counting writes also catches a second run that stored the same values again.
  EXPECT_EQ(store.writeCount(), writes);
  EXPECT_EQ(store.dataValue(SettingsKey::presetSpeed), speed);
  EXPECT_EQ(settings.activePreset(), TranscriptionPresetKind::speed);
}

TEST_F(PresetTest, SelectingQualityWithNothingStoredAppliesTheBuiltIn) {
  // A live entry that selecting the preset has to clear: applying a preset replaces the glossary
  // rather than adding to it.
  settings.writeGlossaryJSON({{QUuid::createUuid(), "w", ""}}, SettingsKey::glossaryEntries);
  settings.selectPreset(TranscriptionPresetKind::quality);
  EXPECT_EQ(store.stringValue(SettingsKey::activePreset), QString("quality"));
  EXPECT_TRUE(store.boolValue(SettingsKey::glossaryEnabled));
  EXPECT_TRUE(store.boolValue(SettingsKey::llmCorrectionEnabled));
  EXPECT_TRUE(store.boolValue(SettingsKey::deepContextEnabled));
  EXPECT_TRUE(settings.glossaryEntries().isEmpty());
  // Written as an empty string, not removed, so the key exists after a preset has been applied.
  EXPECT_EQ(store.stringValue(SettingsKey::customInstruction), QString(""));
  // Puts a preset together again from the live keys, so this checks that applying and reading back
  // agree on every field that the comparison covers.
  EXPECT_EQ(settings.currentPresetValues(), TranscriptionPreset::builtIn(TranscriptionPresetKind::quality));
}

TEST_F(PresetTest, SavingTheInactivePresetLeavesTheLiveKeys) {
  // Fixes which preset is active before the count is taken, so that the writes of selecting are
  // not part of it.
  settings.selectPreset(TranscriptionPresetKind::speed);
  TranscriptionPreset edited = TranscriptionPreset::builtIn(TranscriptionPresetKind::quality);
  edited.customInstruction = "formal";
  const int writes = store.writeCount();
  settings.savePreset(edited, TranscriptionPresetKind::quality);
  EXPECT_EQ(store.writeCount(), writes + 1);  // only the preset's own key
  EXPECT_FALSE(store.boolValue(SettingsKey::llmCorrectionEnabled));
  EXPECT_EQ(settings.preset(TranscriptionPresetKind::quality), edited);

  // The same values as before, now saved under the active preset: this time they reach the live
  // keys without another selectPreset call.
  settings.savePreset(edited, TranscriptionPresetKind::speed);  // the active one: applied at once
  EXPECT_TRUE(store.boolValue(SettingsKey::llmCorrectionEnabled));
  EXPECT_EQ(store.stringValue(SettingsKey::customInstruction), QString("formal"));
}

TEST_F(PresetTest, ActivePresetRawValue) {
  // As with the engine, the raw value must match exactly, and a wrong capital reads as the
  // default, speed.
  store.setString(SettingsKey::activePreset, "Quality");
  EXPECT_EQ(settings.activePreset(), TranscriptionPresetKind::speed);
  store.setString(SettingsKey::activePreset, "quality");
  EXPECT_EQ(settings.activePreset(), TranscriptionPresetKind::quality);
}

TEST_F(PresetTest, PresetRecordDecoding) {
  // Keys missing from the record take their default values, so a partial record still decodes.
  const auto partial = TranscriptionPreset::fromJsonBytes(R"({"llmCorrectionEnabled": true})");
  ASSERT_TRUE(partial);
  TranscriptionPreset expected;
  expected.llmCorrectionEnabled = true;
  EXPECT_EQ(*partial, expected);
  // A key that is present with the wrong type fails the whole record, and null counts as a wrong
  // type, not as missing.
  EXPECT_FALSE(TranscriptionPreset::fromJsonBytes(R"({"glossaryEntries": {}})"));
  EXPECT_FALSE(TranscriptionPreset::fromJsonBytes(R"({"customInstruction": null})"));
  // A stored preset that does not decode reads as the built-in one and stays stored.
  store.setData(SettingsKey::presetQuality, R"({"glossaryEnabled": "yes"})");
  // The text "yes" is not accepted as a boolean inside a preset, although the plain store converts
  // text such as "NO".
  EXPECT_EQ(settings.preset(TranscriptionPresetKind::quality),
            TranscriptionPreset::builtIn(TranscriptionPresetKind::quality));
  EXPECT_EQ(store.dataValue(SettingsKey::presetQuality), QByteArray(R"({"glossaryEnabled": "yes"})"));
  // Encoding writes all five keys.
  EXPECT_EQ(TranscriptionPreset{}.toJson().size(), 5);
}

// --- Setup progress ------------------------------------------------------------------------------------------------

TEST(SetupStateTest, CompletedPage) {
  MemoryUserDefaults store;
  SetupState state(store);
  EXPECT_EQ(state.completedPage(), -1);
  EXPECT_FALSE(state.isCompleted());
  // Neither text nor a boolean counts as a page number; -1 stands for no page completed. Without
  // this rule a stored true could pass for page 1.
  store.setString(SettingsKey::setupCompletedPage, "2");
  EXPECT_EQ(state.completedPage(), -1);
  store.setBool(SettingsKey::setupCompletedPage, true);
  EXPECT_EQ(state.completedPage(), -1);
  store.setInteger(SettingsKey::setupCompletedPage, 2);
  EXPECT_EQ(state.completedPage(), 2);
  // A whole number stored as a double is accepted, but 2.5 below is refused rather than cut down
  // to 2.
  store.setDouble(SettingsKey::setupCompletedPage, 3.0);
  EXPECT_EQ(state.completedPage(), 3);
  store.setDouble(SettingsKey::setupCompletedPage, 2.5);
  EXPECT_EQ(state.completedPage(), -1);
  // The page key still holds the unusable 2.5 here, so being completed rests on its own key and
  // not on the page reached.
  store.setBool(SettingsKey::setupIsCompleted, true);
  EXPECT_TRUE(state.isCompleted());
}

// --- Over the real file store --------------------------------------------------------------------------------------

TEST(AppSettingsFileStoreTest, ValuesAndPresetsSurviveARestart) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The subfolder does not exist yet, so the store has to create it before it can save.
  const QString path = dir.filePath("sorvane-dictation/defaults.json");
  QStringList errors;
  // Holds the list by reference and is given to both stores, so the list must be declared before
  // them and outlive them.
  const auto onError = [&errors](const QString& m) { errors << m; };
  {
    // The inner scope ends the first store before the second one opens the same path, which stands
    // in for a restart.
    platform::FileUserDefaults store(path, onError);
    AppSettings settings(store);
    store.setBool(SettingsKey::showInDock, false);
    store.setDouble(SettingsKey::vadHangoverSeconds, 0.3);
    settings.setWakeWordPhrase("カナダ");
    settings.setPushModeKeyBinding({9, 0x100000, false, false, "⌘ + V"});
    settings.initializePresets();
    settings.selectPreset(TranscriptionPresetKind::quality);
  }
  platform::FileUserDefaults store(path, onError);
  AppSettings settings(store);
  EXPECT_FALSE(settings.showInDock());
  EXPECT_TRUE(settings.isHistoryPanelVisible());  // still absent, still true
  // The stored 0.3 seconds has to come back as the same number to give 9 frames; if it were lost,
  // the default would give 16.
  EXPECT_EQ(settings.vadHangoverFrames(), 9u);
  EXPECT_EQ(settings.wakeWordPhrase(), "カナダ");
  EXPECT_EQ(settings.pushModeKeyBinding(), (KeyBinding{9, 0x100000, false, false, "⌘ + V"}));
  EXPECT_EQ(settings.activePreset(), TranscriptionPresetKind::quality);
  // A live key that only selectPreset wrote in the first run, so the values it applied were saved
  // along with its choice.
  EXPECT_TRUE(store.boolValue(SettingsKey::llmCorrectionEnabled));
  // Covers both runs, so a failed save in the first one is reported here with its message.
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

}  // namespace
}  // namespace sorvane
