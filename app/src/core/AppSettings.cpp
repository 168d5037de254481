/*
 * Reads and writes the app's settings in a key-value store, turning absent, unreadable or
 * out-of-range values into usable ones. Getters go to the store at each call, so a change is seen
 * at once. Structured values such as key bindings, glossary entries and presets are kept as bytes
 * under a single key. Presets are stored copies of a group of live settings: selecting one copies
 * it over the live keys, and the other getters know nothing of presets. sessionSettingsFingerprint
 * condenses a set of settings into one string that can be compared.
 */
#include "src/core/AppSettings.h"

#include "platform/BundleInfo.h"
#include "platform/UserDefaults.h"
#include "src/core/BuiltInFillerWords.h"
#include "src/core/TextLimits.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvane {
namespace {

QString key(const char* k) { return QString::fromLatin1(k); }

constexpr uint64_t kControlFlag = 0x40000;
constexpr uint16_t kRightControlKeyCode = 62;
constexpr double kFrameSeconds = 0.032;
// Used when no hangover is set: 0.5 / 0.032 = 15.625, rounded to 16. sessionSettingsFingerprint
// writes the same default as 0.5 seconds, so the two must change together.
constexpr uint32_t kDefaultHangoverFrames = 16;

// Trims and normalises each word and drops those that end up empty. Order and duplicates are kept.
QStringList cleanedWords(const QStringList& words) {
  QStringList cleaned;
  for (const QString& w : words) {
    const QString c = nfc(trimmedWhitespace(w));
    if (!c.isEmpty()) cleaned << c;
  }
  return cleaned;
}

// The shortest decimal text that reads back as the same double, with ".0" for whole numbers ("2.0").
QString numberText(double v) {
  // Handled first, because the ".0" rule below would otherwise turn them into "nan.0" and "inf.0".
  if (std::isnan(v)) return QStringLiteral("nan");
  if (std::isinf(v)) return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
  QString text = QString::number(v, 'g', QLocale::FloatingPointShortest);
  // An exponent also marks the text as a floating-point number, so 1e+20 gets no suffix while 2
  // becomes "2.0".
  if (!text.contains(u'.') && !text.contains(u'e')) text += QStringLiteral(".0");
  return text;
}

QString boolText(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

AppSettings::AppSettings() : defaults_(platform::standardUserDefaults()) {}
AppSettings::AppSettings(platform::UserDefaults& defaults) : defaults_(defaults) {}

// Asks for the key's presence first, so that a stored false is not mistaken for an absent key and
// replaced by the default.
bool AppSettings::boolWithDefault(const char* k, bool whenAbsent) const {
  if (!defaults_.contains(key(k))) return whenAbsent;
  return defaults_.boolValue(key(k));
}

bool AppSettings::showInDock() const { return boolWithDefault(SettingsKey::showInDock, true); }
bool AppSettings::isHistoryPanelVisible() const { return boolWithDefault(SettingsKey::isHistoryPanelVisible, true); }
bool AppSettings::showSettingsPanelOnStartup() const {
  return boolWithDefault(SettingsKey::showSettingsPanelOnStartup, true);
}
bool AppSettings::selectToEditEnabled() const { return boolWithDefault(SettingsKey::selectToEditEnabled, true); }
bool AppSettings::usageStatsEnabled() const { return boolWithDefault(SettingsKey::usageStatsEnabled, true); }
bool AppSettings::fillerRemoval() const { return boolWithDefault(SettingsKey::fillerRemoval, true); }
bool AppSettings::livePreviewEnabled() const { return boolWithDefault(SettingsKey::livePreviewEnabled, true); }
// Unlike the switches above, this one is off until a value is stored.
bool AppSettings::interactionSound() const { return boolWithDefault(SettingsKey::interactionSound, false); }

float AppSettings::hotWordWeight() const {
  // Presence is tested rather than the value, so a stored weight of 0 stays 0 and does not become
  // 3.
  if (!defaults_.contains(key(SettingsKey::hotWordWeight))) return 3.0f;
  return defaults_.floatValue(key(SettingsKey::hotWordWeight));
}

// Only the exact text "parlet" selects that engine; an absent key or an unknown text falls back to
// the other one.
EngineKind AppSettings::engineKind() const {
  return defaults_.stringValue(key(SettingsKey::engineType)) == QStringLiteral("parlet") ? EngineKind::parlet
                                                                                        : EngineKind::speechmatics;
}

// Works like engineKind: whatever is not exactly "directInput" means paste.
InputMethod AppSettings::inputMethod() const {
  return defaults_.stringValue(key(SettingsKey::inputMethod)) == QStringLiteral("directInput")
             ? InputMethod::directInput
             : InputMethod::paste;
}

// --- Key bindings --------------------------------------------------------------------------------------------------

KeyBinding AppSettings::defaultPushModeKeyBinding() {
  return {kRightControlKeyCode, kControlFlag, true, false, QStringLiteral("Right ⌃")};
}

KeyBinding AppSettings::defaultHandsFreeKeyBinding() {
  // Uses the same key and flag as the push mode default; the fourth field and the label are what
  // tell the two apart.
  return {kRightControlKeyCode, kControlFlag, true, true, QStringLiteral("Right ⌃ (×2)")};
}

namespace {
// Returns nothing for an absent key, for bytes that are not JSON and for JSON that is not an
// object, so the callers can put their default in place of the whole binding.
std::optional<KeyBinding> readBinding(const platform::UserDefaults& defaults, const char* k) {
  const auto data = defaults.dataValue(key(k));
  if (!data) return std::nullopt;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(*data, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return KeyBinding::fromJson(doc.object());
}
}  // namespace

// The default is only returned, not stored, so an unset binding follows any later change of the
// default.
KeyBinding AppSettings::pushModeKeyBinding() const {
  return readBinding(defaults_, SettingsKey::pushModeKeyBinding).value_or(defaultPushModeKeyBinding());
}

KeyBinding AppSettings::handsFreeKeyBinding() const {
  return readBinding(defaults_, SettingsKey::handsFreeKeyBinding).value_or(defaultHandsFreeKeyBinding());
}

// Stores the compact JSON object that readBinding parses; a reader and writer that disagree would
// make the binding fall back to its default.
void AppSettings::setPushModeKeyBinding(const KeyBinding& binding) {
  defaults_.setData(key(SettingsKey::pushModeKeyBinding), QJsonDocument(binding.toJson()).toJson(QJsonDocument::Compact));
}

void AppSettings::setHandsFreeKeyBinding(const KeyBinding& binding) {
  defaults_.setData(key(SettingsKey::handsFreeKeyBinding), QJsonDocument(binding.toJson()).toJson(QJsonDocument::Compact));
}

// --- Filler words --------------------------------------------------------------------------------------------------

std::optional<QStringList> AppSettings::customFillerWords() const {
  const auto stored = defaults_.stringArrayValue(key(SettingsKey::customFillerWords));
  // A stored copy of the built-in list counts as no customisation. This comparison depends on
  // order, whereas the setter ignores it.
  if (!stored || *stored == builtInFillerWords()) return std::nullopt;
  return stored;
}

// nullopt returns to the built-in words by removing the key. A list that only repeats the built-in
// words does the same, so such a user keeps following the built-in list when it changes.
void AppSettings::setCustomFillerWords(const std::optional<QStringList>& words) {
  if (!words) {
    defaults_.removeObject(key(SettingsKey::customFillerWords));
    return;
  }
  const QStringList cleaned = cleanedWords(*words);
  QStringList sortedCleaned = cleaned;
  // The built-in words get the same cleaning, so differences in outer whitespace or normalisation
  // do not make a list custom.
  QStringList sortedBuiltIn = cleanedWords(builtInFillerWords());
  std::sort(sortedCleaned.begin(), sortedCleaned.end());
  std::sort(sortedBuiltIn.begin(), sortedBuiltIn.end());
  // Sorted copies are compared, so a reordered built-in list is still built-in, while a repeated
  // word makes it custom. What gets stored is the unsorted list, in the user's order.
  if (sortedCleaned == sortedBuiltIn) {
    defaults_.removeObject(key(SettingsKey::customFillerWords));
  } else {
    defaults_.setStringArray(key(SettingsKey::customFillerWords), cleaned);
  }
}

// --- JSON keys -----------------------------------------------------------------------------------------------------

std::optional<QList<GlossaryEntry>> AppSettings::readGlossaryJSON(const QString& k) const {
  const auto data = defaults_.dataValue(k);
  if (!data) return std::nullopt;
  return decodeGlossaryEntries(*data);
}

std::optional<QList<ReplacementEntry>> AppSettings::readReplacementsJSON(const QString& k) const {
  const auto data = defaults_.dataValue(k);
  if (!data) return std::nullopt;
  return decodeReplacementEntries(*data);
}

std::optional<TranscriptionPreset> AppSettings::readPresetJSON(const QString& k) const {
  const auto data = defaults_.dataValue(k);
  if (!data) return std::nullopt;
  return TranscriptionPreset::fromJsonBytes(*data);
}

void AppSettings::writeGlossaryJSON(const QList<GlossaryEntry>& entries, const QString& k) {
  defaults_.setData(k, encodeGlossaryEntries(entries));
}

void AppSettings::writeReplacementsJSON(const QList<ReplacementEntry>& entries, const QString& k) {
  defaults_.setData(k, encodeReplacementEntries(entries));
}

void AppSettings::writePresetJSON(const TranscriptionPreset& preset, const QString& k) {
  defaults_.setData(k, preset.toJsonBytes());
}

QList<GlossaryEntry> AppSettings::glossaryEntries() const {
  // The test is whether a list came back, not whether it has entries, so an empty list is returned
  // as it is and the older plain words stay out.
  if (auto stored = readGlossaryJSON(key(SettingsKey::glossaryEntries))) return *stored;
  QList<GlossaryEntry> legacy;
  for (const QString& word : defaults_.stringArrayValue(key(SettingsKey::glossaryWords)).value_or(QStringList{})) {
    // Each call makes new ids for these words, since nothing is written back here. Ids from two
    // calls must not be compared until the entries have been saved.
    legacy.append(GlossaryEntry{QUuid::createUuid(), word, QString()});
  }
  return legacy;
}

// --- Wake phrase ---------------------------------------------------------------------------------------------------

QString AppSettings::defaultWakeWordPhrase() { return QStringLiteral("ディクテーション"); }

QString AppSettings::wakeWordPhrase() const {
  const auto stored = defaults_.stringValue(key(SettingsKey::wakeWordPhrase));
  // The length is measured on the normalised phrase, in graphemes, but the text returned is only
  // trimmed. Checking on reading as well covers a value that did not come through the setter.
  if (stored && graphemeCount(normalizedWakePhrase(*stored)) >= kWakePhraseMinimumCharacters) {
    return trimmedWhitespace(*stored);
  }
  return defaultWakeWordPhrase();
}

// A phrase that is too short is not refused: the default phrase is stored in its place.
void AppSettings::setWakeWordPhrase(const QString& phrase) {
  const bool longEnough = graphemeCount(normalizedWakePhrase(phrase)) >= kWakePhraseMinimumCharacters;
  defaults_.setString(key(SettingsKey::wakeWordPhrase), longEnough ? trimmedWhitespace(phrase) : defaultWakeWordPhrase());
}

// --- Numbers -------------------------------------------------------------------------------------------------------

std::optional<QString> AppSettings::customInstruction() const {
  const auto stored = defaults_.stringValue(key(SettingsKey::customInstruction));
  // Blank text counts as no instruction; other text is returned untrimmed.
  if (!stored || trimmedWhitespace(*stored).isEmpty()) return std::nullopt;
  return stored;
}

// The result lies between 0.7 and 2.0 in steps of 0.1: 1.26 becomes 1.3, and 0 becomes 0.7.
// Infinity is cut to 2.0 before the multiplication.
double AppSettings::clampedMaxDelaySeconds(double v) {
  // NaN compares false everywhere, so it is caught first instead of reaching round().
  if (std::isnan(v) || v == 0 || v <= 0.7) return 0.7;
  return std::round(std::min(v, 2.0) * 10) / 10;
}

std::optional<double> AppSettings::effectiveMaxDelaySeconds() const {
  // With the override off there is no delay at all, whatever number is stored.
  if (!defaults_.boolValue(key(SettingsKey::overrideMaxDelayEnabled))) return std::nullopt;
  return clampedMaxDelaySeconds(defaults_.doubleValue(key(SettingsKey::maxDelaySeconds)));
}

int64_t AppSettings::livePreviewMaxLines() const {
  const int64_t stored = defaults_.integerValue(key(SettingsKey::livePreviewMaxLines));
  // Just 1 and 3 are accepted besides 6; 0, 2 or a negative number reads as 6.
  return stored == 1 || stored == 3 ? stored : 6;
}

// Integer division rounds down to a multiple of 50: 130 becomes 100, 49 becomes 0 and 1234 becomes
// 1000. Negative input ends at 0.
int64_t AppSettings::clampedLivePreviewInterval(int64_t ms) {
  if (ms < 1) return 0;
  if (ms > 1000) ms = 1000;
  return ms / 50 * 50;
}

// Clamped on reading too, so a value written to the store by other means still comes out in range.
int64_t AppSettings::livePreviewUpdateIntervalMs() const {
  return clampedLivePreviewInterval(defaults_.integerValue(key(SettingsKey::livePreviewUpdateIntervalMs)));
}

void AppSettings::setLivePreviewUpdateIntervalMs(int64_t ms) {
  defaults_.setInteger(key(SettingsKey::livePreviewUpdateIntervalMs), clampedLivePreviewInterval(ms));
}

uint32_t AppSettings::hangoverFrames(double seconds) {
  // Zero stands for "not set", so it gives the default and not an immediate cut-off; NaN is
  // treated alike.
  if (seconds == 0 || std::isnan(seconds)) return kDefaultHangoverFrames;
  // 0.3 s is 9.375 frames and becomes 9, while 0.01 s is 0.3125 and becomes 0.
  const double frames = std::round(seconds / kFrameSeconds);
  if (frames <= 0) return 0;
  // Converting a double outside the range of uint32_t is undefined, so both ends, infinity
  // included, are settled before the cast.
  if (frames >= static_cast<double>(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(frames);
}

uint32_t AppSettings::vadHangoverFrames() const {
  return hangoverFrames(defaults_.doubleValue(key(SettingsKey::vadHangoverSeconds)));
}

// --- Product name and version --------------------------------------------------------------------------------------

QString AppSettings::productName() {
  // The two words are translated separately; the third argument tells translators apart what each
  // one is.
  return QCoreApplication::translate("AppSettings", "Sorvane", "Product name") + u' ' +
         QCoreApplication::translate("AppSettings", "Quorel", "Edition name (online)");
}

QString AppSettings::versionString() { return versionString(platform::mainBundle()); }

QString AppSettings::versionString(const platform::BundleInfo& bundle) {
  const auto text = [&](const char* k, const QString& fallback) {
    const QVariant v = bundle.infoValue(QString::fromLatin1(k));
    // Only values held as strings are accepted; a number in the bundle information gives the
    // fallback. With neither version readable the text ends in "? (?)".
    return v.typeId() == QMetaType::QString ? v.toString() : fallback;
  };
  QString name = text("CFBundleName", QStringLiteral("App"));
  // Added only when missing, so a bundle name that already carries the suffix does not get it
  // twice.
  if (!name.endsWith(QStringLiteral(" Quorel"))) name += QStringLiteral(" Quorel");
  return name + u' ' + text("CFBundleShortVersionString", QStringLiteral("?")) + QStringLiteral(" (") +
         text("CFBundleVersion", QStringLiteral("?")) + u')';
}

// --- Fingerprint ---------------------------------------------------------------------------------------------------

QString AppSettings::sessionSettingsFingerprint() const {
  // The parts are positional: adding, moving or reformatting one makes new fingerprints differ
  // from earlier ones even when no setting changed.
  QStringList parts;
  parts << rawValue(engineKind());
  parts << boolText(defaults_.boolValue(key(SettingsKey::glossaryEnabled)));
  QStringList glossary;
  // Ids are left out on purpose of comparison: glossaryEntries may make new ones at each call, and
  // the fingerprint would then never repeat.
  for (const GlossaryEntry& e : glossaryEntries()) glossary << e.word + u'|' + e.reading;
  parts << glossary.join(u',');
  parts << boolText(defaults_.boolValue(key(SettingsKey::llmCorrectionEnabled)));
  parts << boolText(defaults_.boolValue(key(SettingsKey::deepContextEnabled)));
  parts << defaults_.stringValue(key(SettingsKey::customInstruction)).value_or(QString());
  parts << boolText(defaults_.boolValue(key(SettingsKey::overrideMaxDelayEnabled)));
  // The clamped delay is used, so stored values with the same effect, such as 0 and 0.5, both give
  // "0.7".
  parts << numberText(clampedMaxDelaySeconds(defaults_.doubleValue(key(SettingsKey::maxDelaySeconds))));
  const double hangover = defaults_.doubleValue(key(SettingsKey::vadHangoverSeconds));
  // Zero is written as the default it stands for, so an unset hangover and an explicit 0.5 give
  // the same text.
  parts << numberText(hangover == 0 ? 0.5 : hangover);
  parts << rawValue(inputMethod());
  parts << boolText(fillerRemoval());
  parts << customFillerWords().value_or(QStringList{}).join(u',');
  QStringList replacements;
  const auto stored = readReplacementsJSON(key(SettingsKey::replacementEntries)).value_or(QList<ReplacementEntry>{});
  for (const ReplacementEntry& e : normalizedReplacementEntries(stored)) replacements << e.replace + u'>' + e.with;
  parts << replacements.join(u',');
  parts << boolText(selectToEditEnabled());
  // Joined with a control character rather than a comma, because the parts contain commas and free
  // text themselves.
  return parts.join(QChar(0x1F));
}

// --- Presets -------------------------------------------------------------------------------------------------------

namespace {
QString presetKey(TranscriptionPresetKind kind) {
  return key(kind == TranscriptionPresetKind::quality ? SettingsKey::presetQuality : SettingsKey::presetSpeed);
}
}  // namespace

void AppSettings::initializePresets() {
  // Setup happens once; later calls must not overwrite presets the user has edited since.
  if (defaults_.boolValue(key(SettingsKey::presetsInitialized))) return;
  const TranscriptionPreset current = currentPresetValues();
  TranscriptionPreset speed;
  TranscriptionPreset quality;
  TranscriptionPresetKind active;
  // The current settings become the preset that matches their correction switch, and the other
  // preset takes its built-in values. The live keys need no update, as the active preset was just
  // copied from them.
  if (current.llmCorrectionEnabled) {
    quality = current;
    speed = TranscriptionPreset::builtIn(TranscriptionPresetKind::speed);
    active = TranscriptionPresetKind::quality;
  } else {
    speed = current;
    speed.llmCorrectionEnabled = false;
    quality = TranscriptionPreset::builtIn(TranscriptionPresetKind::quality);
    active = TranscriptionPresetKind::speed;
  }
  defaults_.setString(key(SettingsKey::activePreset), rawValue(active));
  writePresetJSON(speed, key(SettingsKey::presetSpeed));
  writePresetJSON(quality, key(SettingsKey::presetQuality));
  // Written last, so a run that ends before this point repeats the setup at the next start.
  defaults_.setBool(key(SettingsKey::presetsInitialized), true);
}

TranscriptionPresetKind AppSettings::activePreset() const {
  return defaults_.stringValue(key(SettingsKey::activePreset)) == QStringLiteral("quality")
             ? TranscriptionPresetKind::quality
             : TranscriptionPresetKind::speed;
}

TranscriptionPreset AppSettings::preset(TranscriptionPresetKind kind) const {
  // A preset that is absent or unreadable comes back with its built-in values.
  return readPresetJSON(presetKey(kind)).value_or(TranscriptionPreset::builtIn(kind));
}

void AppSettings::savePreset(const TranscriptionPreset& p, TranscriptionPresetKind kind) {
  writePresetJSON(p, presetKey(kind));
  // Saving the active preset also changes the live settings; saving the other one changes nothing
  // until it is selected.
  if (kind == activePreset()) applyPreset(p);
}

// Writes the same live keys that currentPresetValues reads. A field added to the preset has to be
// added to both, or it would be lost when settings are turned into a preset and back.
void AppSettings::applyPreset(const TranscriptionPreset& p) {
  defaults_.setBool(key(SettingsKey::glossaryEnabled), p.glossaryEnabled);
  writeGlossaryJSON(p.glossaryEntries, key(SettingsKey::glossaryEntries));
  defaults_.setBool(key(SettingsKey::llmCorrectionEnabled), p.llmCorrectionEnabled);
  defaults_.setBool(key(SettingsKey::deepContextEnabled), p.deepContextEnabled);
  defaults_.setString(key(SettingsKey::customInstruction), p.customInstruction);
}

TranscriptionPreset AppSettings::currentPresetValues() const {
  TranscriptionPreset p;
  p.glossaryEnabled = defaults_.boolValue(key(SettingsKey::glossaryEnabled));
  // Goes through the getter, so words from the older plain list are carried into the first
  // presets.
  p.glossaryEntries = glossaryEntries();
  p.llmCorrectionEnabled = defaults_.boolValue(key(SettingsKey::llmCorrectionEnabled));
  p.deepContextEnabled = defaults_.boolValue(key(SettingsKey::deepContextEnabled));
  p.customInstruction = defaults_.stringValue(key(SettingsKey::customInstruction)).value_or(QString());
  return p;
}

void AppSettings::selectPreset(TranscriptionPresetKind kind) {
  defaults_.setString(key(SettingsKey::activePreset), rawValue(kind));
  // Overwrites the live values without saving them into the preset being left; that takes an
  // earlier savePreset.
  applyPreset(preset(kind));
}

}  // namespace sorvane
