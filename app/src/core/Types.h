#pragma once
// The value types that cross the boundaries between the application's parts: engine results and events, the
// dictation state, the records kept as JSON in the settings store and in local files, and the small enumerations
// of the first-run windows. All are plain values, safe to copy and to pass between threads once built.
//
// JSON form (records marked JSON): the object keys are the field names; a UUID is its upper-case hyphenated text;
// a Date is a number of seconds since 2001-01-01 00:00:00 UTC; key order carries no meaning. fromJson() gives no
// value when a required key is missing or any present key has a value of the wrong type (a number with a fraction
// or out of range for an integer field counts as the wrong type); extra keys are ignored.

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <limits>
#include <optional>
#include <variant>

namespace sorvane {

namespace platform {
class BundleInfo;
class PlatformFolders;
}  // namespace platform

// --- JSON conventions ----------------------------------------------------------------------------------------------

// Upper-case hyphenated text, 8-4-4-4-12 hexadecimal digits.
QString uuidText(const QUuid& id);
// Accepts exactly the 36-character hyphenated form, in either case; no value otherwise.
std::optional<QUuid> uuidFromText(const QString& text);
// Seconds since 2001-01-01 00:00:00 UTC.
double referenceSeconds(const QDateTime& date);
// No value for a non-finite number or one outside the range QDateTime can represent.
std::optional<QDateTime> dateFromReferenceSeconds(double seconds);

// Adds two 32-bit counters without wrapping: the sum stops at 4294967295.
constexpr uint32_t saturatingAdd(uint32_t a, uint32_t b) {
  return a > std::numeric_limits<uint32_t>::max() - b ? std::numeric_limits<uint32_t>::max() : a + b;
}
// Adds two 64-bit counts without overflowing: the sum stops at the largest or smallest 64-bit value.
constexpr int64_t addSaturating(int64_t a, int64_t b) {
  int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) {
    return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  return sum;
}

// --- Engine results and events -------------------------------------------------------------------------------------

enum class EngineKind { parlet, speechmatics };
QString rawValue(EngineKind kind);
std::optional<EngineKind> engineKindFromRawValue(const QString& raw);  // exact, case-sensitive

struct LLMCorrectionStats {
  int64_t charsIn = 0;
  int64_t charsOut = 0;
  uint32_t processingTimeMs = 0;
  bool operator==(const LLMCorrectionStats&) const = default;
};

struct RecognitionResult {
  QString text;
  uint32_t processingTimeMs = 0;  // merged results add their times (use saturatingAdd)
  int64_t engineScalarCount = 0;  // length of the engine's text, by scalarCountIgnoringTrailingNewlines
  std::optional<int64_t> sttLatencyMs;
  std::optional<LLMCorrectionStats> llmCorrection;
  bool operator==(const RecognitionResult&) const = default;
};

struct EngineNotice {
  enum class Kind { ended, endOfUtterance, reconnecting, unavailable };
  Kind kind = Kind::ended;
  bool isUserFacingError = false;  // meaningful for `ended` only
  bool operator==(const EngineNotice&) const = default;
};

struct EngineStreamEvent {
  struct Final {
    RecognitionResult result;
    std::optional<int64_t> sttLatencyMs;
    bool operator==(const Final&) const = default;
  };
  struct Partial {
    QString text;
    bool operator==(const Partial&) const = default;
  };
  std::variant<Final, Partial, EngineNotice> value;
  bool operator==(const EngineStreamEvent&) const = default;
};

struct SttStreamOptions {
  std::optional<double> maxDelaySeconds;
  std::optional<double> endOfUtteranceSilenceSeconds;
  bool operator==(const SttStreamOptions&) const = default;
};

enum class VoiceSessionStatus { reconnecting, formatting, preparingDictionary };

// --- Application state and errors ----------------------------------------------------------------------------------

class DictationAppError {
 public:
  enum class Kind { modelLoadFailed, recognitionFailed, audioEngineError, microphoneAccessDenied };

  static DictationAppError modelLoadFailed(QString message) { return {Kind::modelLoadFailed, std::move(message)}; }
  static DictationAppError recognitionFailed(QString message) { return {Kind::recognitionFailed, std::move(message)}; }
  static DictationAppError audioEngineError(QString message) { return {Kind::audioEngineError, std::move(message)}; }
  static DictationAppError microphoneAccessDenied() { return {Kind::microphoneAccessDenied, {}}; }

  Kind kind() const { return kind_; }
  const QString& message() const { return message_; }  // empty for microphoneAccessDenied
  // "Model load failed: <message>", "Recognition failed: <message>", "Audio engine error: <message>",
  // "Microphone access denied".
  QString errorDescription() const;
  bool operator==(const DictationAppError&) const = default;

 private:
  DictationAppError(Kind kind, QString message) : kind_(kind), message_(std::move(message)) {}
  Kind kind_;
  QString message_;
};

struct AppState {
  enum class Kind { error, loading, idle, recording, handsFreeRecording, recognizing };
  Kind kind = Kind::loading;
  std::optional<DictationAppError> error;  // set exactly when kind is `error`

  static AppState failed(DictationAppError e) { return {Kind::error, std::move(e)}; }
  static AppState of(Kind k) { return {k, std::nullopt}; }
  bool operator==(const AppState&) const = default;
};

enum class KeyAction {
  startRecording,
  stopAndRecognize,
  startHandsFreeFromStandby,
  startHandsFreeRecording,
  cancelRecording,
  pasteLastTranscript,
};

// --- Settings records ----------------------------------------------------------------------------------------------

// One global shortcut, JSON. keyCode is a macOS virtual key code and modifierFlags the macOS modifier bit mask
// (0x40000 control, 0x800000 fn, ...); the X11 layer translates to and from them.
// Decode: keyCode, modifierFlags, isModifierOnly and displayName required; doubleTap may be missing (false).
struct KeyBinding {
  uint16_t keyCode = 0;
  uint64_t modifierFlags = 0;
  bool isModifierOnly = false;
  bool doubleTap = false;
  QString displayName;

  QJsonObject toJson() const;
  static std::optional<KeyBinding> fromJson(const QJsonValue& json);
  bool operator==(const KeyBinding&) const = default;
};

enum class InputMethod { paste, directInput };
QString rawValue(InputMethod method);
std::optional<InputMethod> inputMethodFromRawValue(const QString& raw);

// A word of the user's dictionary with its kana reading, JSON. Every key may be missing: a new random id, empty
// texts.
struct GlossaryEntry {
  QUuid id = QUuid::createUuid();
  QString word;
  QString reading;

  QJsonObject toJson() const;
  static std::optional<GlossaryEntry> fromJson(const QJsonValue& json);
  bool operator==(const GlossaryEntry&) const = default;
};

// A text replacement rule, JSON. Every key may be missing, as for GlossaryEntry.
struct ReplacementEntry {
  QUuid id = QUuid::createUuid();
  QString replace;
  QString with;

  QJsonObject toJson() const;
  static std::optional<ReplacementEntry> fromJson(const QJsonValue& json);
  bool operator==(const ReplacementEntry&) const = default;
};

// Arrays of the records above, as stored under one settings key. No value when the bytes are not a JSON array
// or any element fails to decode.
QByteArray encodeGlossaryEntries(const QList<GlossaryEntry>& entries);
std::optional<QList<GlossaryEntry>> decodeGlossaryEntries(const QByteArray& json);
QByteArray encodeReplacementEntries(const QList<ReplacementEntry>& entries);
std::optional<QList<ReplacementEntry>> decodeReplacementEntries(const QByteArray& json);

// --- Context records -----------------------------------------------------------------------------------------------

// Written only. A field without a value is left out; neither gives {}.
struct DeepContextData {
  std::optional<QString> ocrText;
  std::optional<QString> cursorBeforeText;

  QJsonObject toJson() const;
  bool operator==(const DeepContextData&) const = default;
};

struct FocusedAppInfo {
  std::optional<QString> bundleIdentifier;
  QString appName;
  bool operator==(const FocusedAppInfo&) const = default;
};

// --- History and usage records -------------------------------------------------------------------------------------

// JSON; all three keys required.
struct TranscriptionRecord {
  QUuid id;
  QString text;
  QDateTime createdAt;

  QJsonObject toJson() const;
  static std::optional<TranscriptionRecord> fromJson(const QJsonValue& json);
  bool operator==(const TranscriptionRecord&) const = default;
};

// JSON; every key may be missing (0, empty map, empty text).
struct LocalUsageStats {
  int64_t totalCharacters = 0;
  int64_t totalAudioDurationMs = 0;
  int64_t totalSessions = 0;
  QMap<QString, int64_t> charactersByApp;
  QString lastUsageDate;  // day key "yyyy-MM-dd", empty when none
  int64_t currentStreakDays = 0;
  QMap<QString, int64_t> dailyCharacters;

  QJsonObject toJson() const;
  // The bytes of compactJson(toJson()), written directly: keys in the same order, strings escaped the same way, in
  // a small fraction of the time (the usage dashboard encodes at every record).
  QByteArray toCompactJson() const;
  static std::optional<LocalUsageStats> fromJson(const QJsonValue& json);
  bool operator==(const LocalUsageStats&) const = default;
};

struct AppUsage {
  QString appName;
  int64_t characters = 0;
  bool operator==(const AppUsage&) const = default;
};

struct DailyUsage {
  QString date;  // day key
  int64_t characters = 0;
  bool operator==(const DailyUsage&) const = default;
};

struct LocalUsageSnapshot {
  int64_t totalCharacters = 0;
  std::optional<double> averageCpm;
  std::optional<double> savedTimeSeconds;
  int64_t streakDays = 0;
  std::optional<double> averageCharsPerSession;
  QList<AppUsage> topApps;
  QList<DailyUsage> thisWeek;
  bool operator==(const LocalUsageSnapshot&) const = default;
};

// One dictation's usage report, JSON with all nineteen keys. toJsonBytes() writes them in the order below,
// compact, with an absent appBundleId as null. Decode requires every key except appBundleId (absent: no value)
// and sttStreamLatencyMs (absent: 0); a UInt32 field must hold an integer from 0 to 4294967295.
struct UsageEvent {
  QString userHash;
  QString sessionId;
  QDateTime startedAt;
  QDateTime endedAt;
  uint32_t characterCount = 0;
  uint32_t audioDurationMs = 0;
  uint32_t processingTimeMs = 0;
  QString engine;
  std::optional<QString> appBundleId;
  QString appName;
  QString clientVersion;
  QString clientId;
  uint32_t segmentCount = 0;
  uint32_t sttStreamLatencyMs = 0;
  QString llmProvider;
  uint32_t llmCallCount = 0;
  uint32_t llmCharsIn = 0;
  uint32_t llmCharsOut = 0;
  uint32_t llmProcessingTimeMs = 0;

  QJsonObject toJson() const;
  QByteArray toJsonBytes() const;
  static std::optional<UsageEvent> fromJson(const QJsonValue& json);
  bool operator==(const UsageEvent&) const = default;
};

// --- First-run records ---------------------------------------------------------------------------------------------

enum class SetupPage { welcome = 0, accessibility = 1, microphone = 2, activationKey = 3 };
std::optional<SetupPage> setupPageFromRawValue(int64_t raw);
// The four pages in their order.
QList<SetupPage> allSetupPages();

enum class TutorialStep { welcome, pushToTalk, handsFree, editDemo, editTry, replaceDemo, replaceTry, done };
QString rawValue(TutorialStep step);
std::optional<TutorialStep> tutorialStepFromRawValue(const QString& raw);
// The eight steps in their order.
QList<TutorialStep> allTutorialSteps();

// --- The application's own folder ----------------------------------------------------------------------------------

// The folder for usage-stats.json, usage-events-pending.json and crash.log: the platform's application data
// folder (or <home>/Library/Application Support when it names none) followed by the bundle identifier, or
// "com.sorvane-dictation" without one. Not created here.
QString appSupportDirectory(const platform::PlatformFolders& folders, const platform::BundleInfo& bundle);
// The same for the running application (system folders, main bundle).
QString appSupportDirectory();

}  // namespace sorvane
