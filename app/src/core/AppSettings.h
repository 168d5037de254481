#pragma once
// A thin typed view of the user-defaults store: names every key, gives each its default when absent, and applies
// the clamping and normalisation rules that make a stored value usable. It holds no state of its own and sends no
// change notification; every read goes to the store, so a value written anywhere is seen at the next read.
//
// Create one wherever settings are needed (over the standard store by default); all instances see the same values.
// Thread-safety: reads and writes may come from any thread (the store is thread-safe); no operation reads two keys
// as one consistent snapshot. The preset operations are meant for the main thread.
// Errors: none are raised. Undecodable JSON under a key reads as absent (and stays stored until next written);
// a value of the wrong type reads as the store's typed accessor converts it.

#include "src/core/TranscriptionPreset.h"
#include "src/core/Types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace sorvane {

namespace platform {
class BundleInfo;
class UserDefaults;
}  // namespace platform

// The keys of the store.
namespace SettingsKey {
inline constexpr char showInDock[] = "settings.showInDock";
inline constexpr char isHistoryPanelVisible[] = "settings.isHistoryPanelVisible";
inline constexpr char showSettingsPanelOnStartup[] = "settings.showSettingsPanelOnStartup";
inline constexpr char engineType[] = "settings.engineType";
inline constexpr char glossaryEnabled[] = "settings.glossaryEnabled";
inline constexpr char glossaryEntries[] = "settings.glossaryEntries";
inline constexpr char glossaryWords[] = "settings.glossaryWords";
inline constexpr char llmCorrectionEnabled[] = "settings.llmCorrectionEnabled";
inline constexpr char deepContextEnabled[] = "settings.deepContextEnabled";
inline constexpr char customInstruction[] = "settings.customInstruction";
inline constexpr char overrideMaxDelayEnabled[] = "settings.overrideMaxDelayEnabled";
inline constexpr char maxDelaySeconds[] = "settings.maxDelaySeconds";
inline constexpr char livePreviewEnabled[] = "settings.livePreviewEnabled";
inline constexpr char livePreviewMaxLines[] = "settings.livePreviewMaxLines";
inline constexpr char livePreviewUpdateIntervalMs[] = "settings.livePreviewUpdateIntervalMs";
inline constexpr char vadHangoverSeconds[] = "settings.vadHangoverSeconds";
inline constexpr char hotWordWeight[] = "settings.hotWordWeight";
inline constexpr char selectToEditEnabled[] = "settings.selectToEditEnabled";
inline constexpr char usageStatsEnabled[] = "settings.usageStatsEnabled";
inline constexpr char usageStatsConsentAsked[] = "settings.usageStatsConsentAsked";
inline constexpr char pushModeKeyBinding[] = "settings.pushModeKeyBinding";
inline constexpr char handsFreeKeyBinding[] = "settings.handsFreeKeyBinding";
inline constexpr char fillerRemoval[] = "settings.fillerRemoval";
inline constexpr char customFillerWords[] = "settings.customFillerWords";
inline constexpr char wakeWordEnabled[] = "settings.wakeWordEnabled";
inline constexpr char wakeWordPhrase[] = "settings.wakeWordPhrase";
inline constexpr char interactionSound[] = "settings.interactionSound";
inline constexpr char inputMethod[] = "settings.inputMethod";
inline constexpr char selectedMicrophoneUID[] = "settings.selectedMicrophoneUID";
inline constexpr char muteWhenDictating[] = "settings.muteWhenDictating";
inline constexpr char preRollEnabled[] = "settings.preRollEnabled";
inline constexpr char replacementEntries[] = "settings.replacementEntries";
inline constexpr char hasCompletedTutorial[] = "settings.hasCompletedTutorial";
inline constexpr char balloonShowCount[] = "settings.balloonShowCount";
inline constexpr char presetsInitialized[] = "settings.presetsInitialized";
inline constexpr char activePreset[] = "settings.activePreset";
inline constexpr char presetSpeed[] = "settings.preset.speed";
inline constexpr char presetQuality[] = "settings.preset.quality";
inline constexpr char setupIsCompleted[] = "setup.isCompleted";
inline constexpr char setupCompletedPage[] = "setup.completedPage";
inline constexpr char transcriptionHistoryRecords[] = "transcriptionHistory.records";
}  // namespace SettingsKey

class AppSettings {
 public:
  AppSettings();  // over platform::standardUserDefaults()
  explicit AppSettings(platform::UserDefaults& defaults);

  platform::UserDefaults& defaults() const { return defaults_; }

  // True when absent, else the stored bool.
  bool showInDock() const;
  bool isHistoryPanelVisible() const;
  bool showSettingsPanelOnStartup() const;
  bool selectToEditEnabled() const;
  bool usageStatsEnabled() const;
  bool fillerRemoval() const;
  bool livePreviewEnabled() const;
  // False when absent.
  bool interactionSound() const;
  // 3.0 when absent.
  float hotWordWeight() const;

  // "parlet" selects the local engine; any other text, or none, the online one.
  EngineKind engineKind() const;
  // "directInput" types keystrokes; anything else pastes.
  InputMethod inputMethod() const;

  // The stored binding, or the default when absent or undecodable (nothing is written back).
  KeyBinding pushModeKeyBinding() const;
  KeyBinding handsFreeKeyBinding() const;
  void setPushModeKeyBinding(const KeyBinding& binding);
  void setHandsFreeKeyBinding(const KeyBinding& binding);
  // Defaults: Right Control (key code 62, control flag 0x40000) held alone, and double-tapped. (The Fn key is
  // handled by the keyboard's firmware and never reaches Linux programs, so it cannot be the default.)
  static KeyBinding defaultPushModeKeyBinding();
  static KeyBinding defaultHandsFreeKeyBinding();

  // No value when absent or equal (same order) to the built-in list; else the stored list.
  std::optional<QStringList> customFillerWords() const;
  // No value removes the key. Otherwise the list is cleaned (trimmed, NFC, blanks dropped, order and duplicates
  // kept); when it holds the built-in words in any order the key is removed, else the cleaned list is stored.
  void setCustomFillerWords(const std::optional<QStringList>& words);

  // The decoded settings.glossaryEntries (even empty); when absent or undecodable, the legacy settings.glossaryWords
  // as entries with fresh identifiers and empty readings (not written back). Not sanitised.
  QList<GlossaryEntry> glossaryEntries() const;

  // No value when the key is absent or its data does not decode.
  std::optional<QList<GlossaryEntry>> readGlossaryJSON(const QString& key) const;
  std::optional<QList<ReplacementEntry>> readReplacementsJSON(const QString& key) const;
  std::optional<TranscriptionPreset> readPresetJSON(const QString& key) const;
  void writeGlossaryJSON(const QList<GlossaryEntry>& entries, const QString& key);
  void writeReplacementsJSON(const QList<ReplacementEntry>& entries, const QString& key);
  void writePresetJSON(const TranscriptionPreset& preset, const QString& key);

  // The stored phrase trimmed, when its normalised form has at least 3 characters; else "ディクテーション".
  QString wakeWordPhrase() const;
  // Stores the trimmed phrase, or the default phrase when its normalised form has fewer than 3 characters.
  void setWakeWordPhrase(const QString& phrase);
  static QString defaultWakeWordPhrase();

  // The stored instruction unchanged, when it is not blank.
  std::optional<QString> customInstruction() const;

  // No value while the override is off; else the stored delay clamped to 0.7 ... 2.0 in steps of 0.1.
  std::optional<double> effectiveMaxDelaySeconds() const;
  // Steps 2-5 of the above for a given stored value: 0 (and anything up to 0.7, and NaN) gives 0.7.
  static double clampedMaxDelaySeconds(double stored);

  // 1 or 3 as stored, anything else 6.
  int64_t livePreviewMaxLines() const;
  // Clamped to 0 ... 1000 and rounded down to a multiple of 50, on read and on write.
  int64_t livePreviewUpdateIntervalMs() const;
  void setLivePreviewUpdateIntervalMs(int64_t ms);
  static int64_t clampedLivePreviewInterval(int64_t ms);

  // 16 when absent or 0; else round(seconds / 0.032), halves away from zero. A negative value gives 0, a value
  // beyond the 32-bit range 4294967295, NaN the default 16: never an undefined conversion.
  uint32_t vadHangoverFrames() const;
  static uint32_t hangoverFrames(double seconds);

  // "Sorvane Quorel" (both words from the string tables).
  static QString productName();
  // "<CFBundleName>[ Quorel] <short version> (<build>)": "App" for a missing name, "?" for a missing version or
  // build; " Quorel" is appended only when the name does not already end with it.
  static QString versionString();
  static QString versionString(const platform::BundleInfo& bundle);

  // Fourteen parts joined by U+001F: every setting that changes how a running dictation behaves. Compared only
  // with another fingerprint of the same run.
  QString sessionSettingsFingerprint() const;

  // --- Presets ---
  void initializePresets();
  TranscriptionPresetKind activePreset() const;
  TranscriptionPreset preset(TranscriptionPresetKind kind) const;
  void savePreset(const TranscriptionPreset& preset, TranscriptionPresetKind kind);
  void applyPreset(const TranscriptionPreset& preset);
  TranscriptionPreset currentPresetValues() const;
  void selectPreset(TranscriptionPresetKind kind);

 private:
  bool boolWithDefault(const char* key, bool whenAbsent) const;

  platform::UserDefaults& defaults_;
};

}  // namespace sorvane
