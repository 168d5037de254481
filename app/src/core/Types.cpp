/*
 * Gives the shared records and enumerations their stored text form and reads them back. Each
 * fromJson() wraps its object in a Reader, fills a default-constructed record member by member and
 * returns it only when every check has passed; the array codecs apply the same all-or-nothing rule
 * to lists. Encoding goes through QJsonObject, except that the usage statistics have a direct text
 * writer as well and usage events are put together in a fixed key order. Identifiers and dates
 * share one set of conversion helpers, so writer and reader agree on their form. The last
 * functions work out the path of the application's folder.
 */
#include "src/core/Types.h"

#include "platform/BundleInfo.h"
#include "platform/PlatformFolders.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace sorvane {
namespace {

constexpr double kReferenceEpoch = 978307200.0;  // 2001-01-01T00:00:00Z in Unix seconds

// Readers for one member of a JSON object. Each returns false when the member is present with a wrong value, or
// missing while required; a missing optional member leaves `out` untouched and returns true.
class Reader {
 public:
  explicit Reader(const QJsonObject& o) : o_(o) {}

  bool string(const char* key, QString& out, bool required) {
    const QJsonValue v = o_.value(QLatin1String(key));
    // QJsonObject::value() gives undefined only for an absent key. An explicit null is a present
    // value of the wrong type, so it fails here even when the member is optional.
    if (v.isUndefined()) return !required;
    if (!v.isString()) return false;
    out = v.toString();
    return true;
  }
  bool optionalString(const char* key, std::optional<QString>& out) {
    const QJsonValue v = o_.value(QLatin1String(key));
    // Null counts as missing here, unlike in the other readers, because UsageEvent::toJson()
    // writes null for an absent appBundleId.
    if (v.isUndefined() || v.isNull()) return true;
    if (!v.isString()) return false;
    out = v.toString();
    return true;
  }
  bool boolean(const char* key, bool& out, bool required) {
    const QJsonValue v = o_.value(QLatin1String(key));
    if (v.isUndefined()) return !required;
    if (!v.isBool()) return false;
    out = v.toBool();
    return true;
  }
  template <typename Int>
  bool integer(const char* key, Int& out, bool required) {
    const QJsonValue v = o_.value(QLatin1String(key));
    if (v.isUndefined()) return !required;
    const auto value = integerValue<Int>(v);
    if (!value) return false;
    out = *value;
    return true;
  }
  bool uuid(const char* key, QUuid& out, bool required) {
    const QJsonValue v = o_.value(QLatin1String(key));
    if (v.isUndefined()) return !required;
    if (!v.isString()) return false;
    // Text that is not a well-formed identifier fails the read even when the member is optional;
    // being optional excuses absence only.
    const auto id = uuidFromText(v.toString());
    if (!id) return false;
    out = *id;
    return true;
  }
  bool date(const char* key, QDateTime& out, bool required) {
    const QJsonValue v = o_.value(QLatin1String(key));
    if (v.isUndefined()) return !required;
    if (!v.isDouble()) return false;
    const auto d = dateFromReferenceSeconds(v.toDouble());
    if (!d) return false;
    out = *d;
    return true;
  }
  bool countMap(const char* key, QMap<QString, int64_t>& out) {
    const QJsonValue v = o_.value(QLatin1String(key));
    if (v.isUndefined()) return true;
    if (!v.isObject()) return false;
    const QJsonObject m = v.toObject();
    // Collected in a local map, so a bad count halfway through leaves the caller's map as it was.
    QMap<QString, int64_t> result;
    for (auto it = m.begin(); it != m.end(); ++it) {
      const auto n = integerValue<int64_t>(it.value());
      if (!n) return false;
      result.insert(it.key(), *n);
    }
    out = std::move(result);
    return true;
  }

  // An integral JSON number that fits Int exactly.
  template <typename Int>
  static std::optional<Int> integerValue(const QJsonValue& v) {
    if (!v.isDouble()) return std::nullopt;
    // The variant shows whether the number is held as a 64-bit integer. Going through double
    // instead would round large values: 9007199254740993 would turn into 9007199254740992.
    const QVariant variant = v.toVariant();
    if (variant.typeId() == QMetaType::LongLong) {
      const qint64 n = variant.toLongLong();
      if constexpr (std::is_signed_v<Int>) {
        if (n < static_cast<qint64>(std::numeric_limits<Int>::min())) return std::nullopt;
        if (n > static_cast<qint64>(std::numeric_limits<Int>::max())) return std::nullopt;
      } else {
        // The sign is tested before the cast to unsigned, which would turn -1 into the largest
        // uint64_t.
        if (n < 0) return std::nullopt;
        if (static_cast<uint64_t>(n) > static_cast<uint64_t>(std::numeric_limits<Int>::max())) return std::nullopt;
      }
      return static_cast<Int>(n);
    }
    const double d = v.toDouble();
    // Reached by numbers held as double, for example 2^63 read into a uint64_t. A fraction such as
    // 1.5 is refused rather than rounded.
    if (!std::isfinite(d) || d != std::trunc(d)) return std::nullopt;
    // Compare against the exclusive upper bound 2^bits as a double; a cast outside the range is undefined.
    const double upper = std::ldexp(1.0, std::numeric_limits<Int>::digits);
    // The lower bound is itself a valid value while the upper one is not, hence the different
    // comparisons below. For int64_t, -2^63 is accepted and 2^63 is refused.
    const double lower = std::is_signed_v<Int> ? -upper : 0.0;
    if (d < lower || d >= upper) return std::nullopt;
    return static_cast<Int>(d);
  }

 private:
  // Only a reference is kept, so the object must outlive the reader. That is why each fromJson()
  // first stores toObject() in a named local.
  const QJsonObject& o_;
};

// JSON text as QJsonDocument's compact form writes it, into a buffer sized beforehand for the worst case: a
// string's characters as UTF-8, except '"', '\\', the short escapes \b \f \n \r \t, \u00xx for the other control
// characters and \uxxxx for an unpaired surrogate (hex digits in lower case); integers in decimal.
class CompactJsonText {
 public:
  // At most six bytes a UTF-16 unit (an escape) and the quotes.
  static qsizetype stringBound(QStringView text) { return 6 * text.size() + 2; }
  // The longest int64_t, -9223372036854775808, takes 19 digits and a sign.
  static constexpr qsizetype kIntegerBound = 20;

  // The buffer starts uninitialized and no write checks the remaining room, so the bound must
  // cover everything the caller goes on to write.
  explicit CompactJsonText(qsizetype bound) : bytes_(bound, Qt::Uninitialized), at_(bytes_.data()) {}

  void raw(std::string_view text) {
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
  }
  // The limit passed to to_chars is the integer bound, not the real end of the buffer; the room is
  // there because each integer was counted in the total. No terminator is written.
  void integer(int64_t value) { at_ = std::to_chars(at_, at_ + kIntegerBound, value).ptr; }
  void string(QStringView text) { at_ = string(at_, text); }
  // `"key":` then the map as an object; QMap's key order is QJsonObject's (UTF-16 code units).
  void countMap(std::string_view key, const QMap<QString, int64_t>& m) {
    raw(key);
    // Works on a local pointer, for the reason given at the private string(), and stores it back
    // once at the end.
    char* at = at_;
    *at++ = '{';
    for (auto it = m.cbegin(); it != m.cend(); ++it) {
      if (it != m.cbegin()) *at++ = ',';
      at = string(at, it.key());
      *at++ = ':';
      at = std::to_chars(at, at + kIntegerBound, it.value()).ptr;
    }
    *at++ = '}';
    at_ = at;
  }
  static qsizetype countMapBound(std::string_view key, const QMap<QString, int64_t>& m) {
    // The 2 covers the braces. In the loop, the other 2 covers a colon and a comma, one byte more
    // than the first entry needs. For the map {"a":5} this gives the key's size plus 2 + 8 + 2 +
    // 20 = 32, while 7 bytes are written.
    qsizetype bound = qsizetype(key.size()) + 2;
    for (auto it = m.cbegin(); it != m.cend(); ++it) bound += stringBound(it.key()) + 2 + kIntegerBound;
    return bound;
  }

  QByteArray take() && {
    // Cuts off the unused tail, which was never initialized. The method can only be called on an
    // expiring object because it moves the buffer out and leaves nothing to write to.
    bytes_.truncate(at_ - bytes_.data());
    return std::move(bytes_);
  }

 private:
  // Writes from `at` (a local pointer: stores through char may alias a member) and returns the end.
  static char* string(char* at, QStringView text) {
    *at++ = '"';
    const QChar* unit = text.data();
    const QChar* const end = unit + text.size();
    while (unit != end) {
      // The unit is consumed here, so in the branches below `unit` already points at the next one,
      // which is what the surrogate test looks at.
      const char16_t u = (unit++)->unicode();
      if (u >= 0x20 && u < 0x80) {
        // Only the quote and the backslash need an escape in this range; the character itself
        // follows in either case.
        if (u == '"' || u == '\\') *at++ = '\\';
        *at++ = char(u);
      } else if (u < 0x20) {
        const char shortForm =
            u == '\b' ? 'b' : u == '\f' ? 'f' : u == '\n' ? 'n' : u == '\r' ? 'r' : u == '\t' ? 't' : 0;
        if (shortForm) {
          *at++ = '\\';
          *at++ = shortForm;
        } else {
          at = escape(at, u);
        }
      } else if (u < 0x800) {
        *at++ = char(0xc0 | (u >> 6));
        *at++ = char(0x80 | (u & 0x3f));
      } else if (QChar::isHighSurrogate(u) && unit != end && unit->isLowSurrogate()) {
        // Takes the low surrogate as well, so two units become four bytes: D83D DE00 is U+1F600
        // and is written as F0 9F 98 80. The test for the end in the condition keeps a trailing
        // high surrogate from reading past the text.
        const char32_t code = QChar::surrogateToUcs4(u, (unit++)->unicode());
        *at++ = char(0xf0 | (code >> 18));
        *at++ = char(0x80 | ((code >> 12) & 0x3f));
        *at++ = char(0x80 | ((code >> 6) & 0x3f));
        *at++ = char(0x80 | (code & 0x3f));
      } else if (QChar::isSurrogate(u)) {
        at = escape(at, u);
      } else {
        *at++ = char(0xe0 | (u >> 12));
        *at++ = char(0x80 | ((u >> 6) & 0x3f));
        *at++ = char(0x80 | (u & 0x3f));
      }
    }
    *at++ = '"';
    return at;
  }
  static char* escape(char* at, char16_t unit) {
    static constexpr char kHex[] = "0123456789abcdef";
    *at++ = '\\';
    *at++ = 'u';
    // Takes the four hex digits from the highest down: 0x001f gives 0, 0, 1, f.
    for (int shift = 12; shift >= 0; shift -= 4) *at++ = kHex[(unit >> shift) & 0xf];
    return at;
  }

  QByteArray bytes_;
  // The next free byte inside bytes_. It stays valid because the buffer is neither resized nor
  // shared before take().
  char* at_;
};

QJsonObject countMapJson(const QMap<QString, int64_t>& m) {
  QJsonObject o;
  // The cast picks the qint64 constructor of QJsonValue. Where int64_t is long, a type distinct
  // from qint64, the call would otherwise be ambiguous.
  for (auto it = m.cbegin(); it != m.cend(); ++it) o.insert(it.key(), static_cast<qint64>(it.value()));
  return o;
}

// Decodes a whole list or nothing: a parse error, a root that is not an array or a single bad
// element gives no value. The caller can thus tell a damaged list from an empty one, since []
// decodes to an empty list while empty input is a parse error.
template <typename Entry>
std::optional<QList<Entry>> decodeArray(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
  QList<Entry> result;
  for (const QJsonValue& item : doc.array()) {
    auto entry = Entry::fromJson(item);
    if (!entry) return std::nullopt;
    result.append(std::move(*entry));
  }
  return result;
}

// An empty list is written as [], which decodeArray() reads back as an empty list and not as a
// failure.
template <typename Entry>
QByteArray encodeArray(const QList<Entry>& entries) {
  QJsonArray array;
  for (const Entry& e : entries) array.append(e.toJson());
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

}  // namespace

// --- JSON conventions ----------------------------------------------------------------------------------------------

QString uuidText(const QUuid& id) {
  // QUuid writes lower-case digits, and the stored form is upper case. uuidFromText() accepts
  // both.
  return id.toString(QUuid::WithoutBraces).toUpper();
}

std::optional<QUuid> uuidFromText(const QString& text) {
  // The shape is checked by hand because QUuid::fromString() reports malformed text by returning
  // the null UUID, which could not be told from a correctly written all-zero identifier. The check
  // also refuses the form with braces, which is 38 characters long.
  if (text.size() != 36) return std::nullopt;
  for (int i = 0; i < 36; ++i) {
    const QChar c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != u'-') return std::nullopt;
    } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
      return std::nullopt;
    }
  }
  return QUuid::fromString(text);
}

double referenceSeconds(const QDateTime& date) {
  // Keeps milliseconds as a fraction: 1.5 s after the reference date is 978307201500 ms, which
  // gives 978307201.5 - 978307200 = 1.5.
  return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - kReferenceEpoch;
}

std::optional<QDateTime> dateFromReferenceSeconds(double seconds) {
  // NaN has to be caught here, because every comparison with it is false and the limit test below
  // would let it through.
  if (!std::isfinite(seconds)) return std::nullopt;
  // Most decimal fractions have no exact double, so the product can fall just short of the
  // intended millisecond. Rounding restores it where truncating would lose one.
  const double ms = std::round((seconds + kReferenceEpoch) * 1000.0);
  // QDateTime covers far more than this; the bound keeps the conversion to an integer defined.
  constexpr double kLimit = 8.0e15;  // about 250,000 years either side of 1970
  if (std::fabs(ms) > kLimit) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms), Qt::UTC);
}

// --- Enumerations --------------------------------------------------------------------------------------------------

QString rawValue(EngineKind kind) {
  // Every kind but the first gets the second text, so a further enumerator needs its own branch
  // here as well as in engineKindFromRawValue().
  return kind == EngineKind::parlet ? QStringLiteral("parlet") : QStringLiteral("speechmatics");
}

std::optional<EngineKind> engineKindFromRawValue(const QString& raw) {
  // The match is exact, including case; other text gives no value rather than a default engine.
  if (raw == u"parlet") return EngineKind::parlet;
  if (raw == u"speechmatics") return EngineKind::speechmatics;
  return std::nullopt;
}

QString rawValue(InputMethod method) {
  return method == InputMethod::directInput ? QStringLiteral("directInput") : QStringLiteral("paste");
}

std::optional<InputMethod> inputMethodFromRawValue(const QString& raw) {
  if (raw == u"paste") return InputMethod::paste;
  if (raw == u"directInput") return InputMethod::directInput;
  return std::nullopt;
}

std::optional<SetupPage> setupPageFromRawValue(int64_t raw) {
  // The range check has to come before the cast, which would accept any number. The upper limit
  // goes with the four pages listed in allSetupPages(), so a new page means changing both.
  if (raw < 0 || raw > 3) return std::nullopt;
  return static_cast<SetupPage>(raw);
}

QList<SetupPage> allSetupPages() {
  return {SetupPage::welcome, SetupPage::accessibility, SetupPage::microphone, SetupPage::activationKey};
}

namespace {
// Indexed by the enumerator's integer value in both directions, so the names must stay in
// enumerator order. Swapping two of them would silently change the meaning of stored steps.
constexpr const char* kTutorialStepNames[] = {"welcome",     "pushToTalk", "handsFree", "editDemo",
                                              "editTry",     "replaceDemo", "replaceTry", "done"};
}

QString rawValue(TutorialStep step) {
  return QString::fromLatin1(kTutorialStepNames[static_cast<int>(step)]);
}

std::optional<TutorialStep> tutorialStepFromRawValue(const QString& raw) {
  // The limit is the length of the name table and must grow with it. An index found here becomes
  // the step directly: "editDemo" is at 3 and gives the enumerator with value 3.
  for (int i = 0; i < 8; ++i) {
    if (raw == QLatin1String(kTutorialStepNames[i])) return static_cast<TutorialStep>(i);
  }
  return std::nullopt;
}

QList<TutorialStep> allTutorialSteps() {
  return {TutorialStep::welcome,  TutorialStep::pushToTalk,  TutorialStep::handsFree,  TutorialStep::editDemo,
          TutorialStep::editTry,  TutorialStep::replaceDemo, TutorialStep::replaceTry, TutorialStep::done};
}

// --- Errors --------------------------------------------------------------------------------------------------------

QString DictationAppError::errorDescription() const {
  switch (kind_) {
    case Kind::modelLoadFailed: return QStringLiteral("Model load failed: ") + message_;
    case Kind::recognitionFailed: return QStringLiteral("Recognition failed: ") + message_;
    case Kind::audioEngineError: return QStringLiteral("Audio engine error: ") + message_;
    // The only kind that ignores message_; the text is complete without it.
    case Kind::microphoneAccessDenied: return QStringLiteral("Microphone access denied");
  }
  // Reached only when kind_ holds none of the listed values. With no default label in the switch,
  // a compiler can still warn about a kind that has no case.
  return {};
}

// --- Settings records ----------------------------------------------------------------------------------------------

QJsonObject KeyBinding::toJson() const {
  QJsonObject o;
  o["keyCode"] = static_cast<qint64>(keyCode);
  // Flags are device-independent bits 16-31 in practice, so they fit a JSON integer exactly.
  if (modifierFlags <= static_cast<uint64_t>(std::numeric_limits<qint64>::max())) {
    o["modifierFlags"] = static_cast<qint64>(modifierFlags);
  } else {
    // A JSON integer in Qt is a signed 64-bit number, so values from 2^63 up are written as a
    // double. That keeps 53 significant bits: 2^63 comes back exactly, 2^63 + 1 comes back as
    // 2^63.
    o["modifierFlags"] = static_cast<double>(modifierFlags);
  }
  o["isModifierOnly"] = isModifierOnly;
  o["doubleTap"] = doubleTap;
  o["displayName"] = displayName;
  return o;
}

std::optional<KeyBinding> KeyBinding::fromJson(const QJsonValue& json) {
  if (!json.isObject()) return std::nullopt;
  const QJsonObject o = json.toObject();
  Reader r(o);
  KeyBinding b;
  // Only doubleTap may be missing and then keeps the struct's default. The chain stops at the
  // first failure, and the partly filled binding is dropped.
  if (!r.integer("keyCode", b.keyCode, true) || !r.integer("modifierFlags", b.modifierFlags, true) ||
      !r.boolean("isModifierOnly", b.isModifierOnly, true) || !r.boolean("doubleTap", b.doubleTap, false) ||
      !r.string("displayName", b.displayName, true)) {
    return std::nullopt;
  }
  return b;
}

QJsonObject GlossaryEntry::toJson() const {
  return {{"id", uuidText(id)}, {"word", word}, {"reading", reading}};
}

std::optional<GlossaryEntry> GlossaryEntry::fromJson(const QJsonValue& json) {
  if (!json.isObject()) return std::nullopt;
  const QJsonObject o = json.toObject();
  Reader r(o);
  GlossaryEntry e;
  // No member is required, so {} decodes to a default-constructed entry. A member that is present
  // must still be valid: a malformed id rejects the entry.
  if (!r.uuid("id", e.id, false) || !r.string("word", e.word, false) || !r.string("reading", e.reading, false)) {
    return std::nullopt;
  }
  return e;
}

QJsonObject ReplacementEntry::toJson() const {
  return {{"id", uuidText(id)}, {"replace", replace}, {"with", with}};
}

std::optional<ReplacementEntry> ReplacementEntry::fromJson(const QJsonValue& json) {
  if (!json.isObject()) return std::nullopt;
  const QJsonObject o = json.toObject();
  Reader r(o);
  ReplacementEntry e;
  // Follows the same rule as the glossary entry: absence is accepted, a wrong type is not.
  if (!r.uuid("id", e.id, false) || !r.string("replace", e.replace, false) || !r.string("with", e.with, false)) {
    return std::nullopt;
  }
  return e;
}

QByteArray encodeGlossaryEntries(const QList<GlossaryEntry>& entries) { return encodeArray(entries); }
std::optional<QList<GlossaryEntry>> decodeGlossaryEntries(const QByteArray& json) {
  return decodeArray<GlossaryEntry>(json);
}
QByteArray encodeReplacementEntries(const QList<ReplacementEntry>& entries) { return encodeArray(entries); }
std::optional<QList<ReplacementEntry>> decodeReplacementEntries(const QByteArray& json) {
  return decodeArray<ReplacementEntry>(json);
}

// --- Context records -----------------------------------------------------------------------------------------------

QJsonObject DeepContextData::toJson() const {
  QJsonObject o;
  // An unset text leaves its key out entirely, so two unset texts give {}. A text that is set but
  // empty is still written.
  if (ocrText) o["ocrText"] = *ocrText;
  if (cursorBeforeText) o["cursorBeforeText"] = *cursorBeforeText;
  return o;
}

// --- History and usage records -------------------------------------------------------------------------------------

QJsonObject TranscriptionRecord::toJson() const {
  return {{"id", uuidText(id)}, {"text", text}, {"createdAt", referenceSeconds(createdAt)}};
}

std::optional<TranscriptionRecord> TranscriptionRecord::fromJson(const QJsonValue& json) {
  if (!json.isObject()) return std::nullopt;
  const QJsonObject o = json.toObject();
  Reader r(o);
  TranscriptionRecord t;
  // All three members are required, since a record without its identifier, text or time is refused
  // rather than filled with defaults.
  if (!r.uuid("id", t.id, true) || !r.string("text", t.text, true) || !r.date("createdAt", t.createdAt, true)) {
    return std::nullopt;
  }
  return t;
}

QJsonObject LocalUsageStats::toJson() const {
  QJsonObject o;
  o["totalCharacters"] = static_cast<qint64>(totalCharacters);
  o["totalAudioDurationMs"] = static_cast<qint64>(totalAudioDurationMs);
  o["totalSessions"] = static_cast<qint64>(totalSessions);
  o["charactersByApp"] = countMapJson(charactersByApp);
  o["lastUsageDate"] = lastUsageDate;
  o["currentStreakDays"] = static_cast<qint64>(currentStreakDays);
  o["dailyCharacters"] = countMapJson(dailyCharacters);
  return o;
}

// Writes the members in the sorted key order that QJsonObject uses, so the text matches the
// compact form of toJson() without building the objects. A new member must be added to toJson(),
// to fromJson(), to the size bound and to the writes below, at its sorted place.
QByteArray LocalUsageStats::toCompactJson() const {
  // Each literal carries the punctuation before its key: the first has the opening brace, the
  // others a comma. Moving a member to the front therefore means changing the literals too.
  static constexpr std::string_view kApps = "{\"charactersByApp\":", kStreak = ",\"currentStreakDays\":",
                                    kDaily = ",\"dailyCharacters\":", kLastDate = ",\"lastUsageDate\":",
                                    kAudio = ",\"totalAudioDurationMs\":", kCharacters = ",\"totalCharacters\":",
                                    kSessions = ",\"totalSessions\":";
  // Adds up the worst case of every write below, in any order: both maps, the date text, the
  // remaining key literals, four integers of 20 bytes and 1 byte for the closing brace.
  const qsizetype bound = CompactJsonText::countMapBound(kApps, charactersByApp) +
                          CompactJsonText::countMapBound(kDaily, dailyCharacters) + kLastDate.size() +
                          CompactJsonText::stringBound(lastUsageDate) + kStreak.size() + kAudio.size() +
                          kCharacters.size() + kSessions.size() + 4 * CompactJsonText::kIntegerBound + 1;
  CompactJsonText out(bound);
  out.countMap(kApps, charactersByApp);
  out.raw(kStreak);
  out.integer(currentStreakDays);
  out.countMap(kDaily, dailyCharacters);
  out.raw(kLastDate);
  out.string(lastUsageDate);
  out.raw(kAudio);
  out.integer(totalAudioDurationMs);
  out.raw(kCharacters);
  out.integer(totalCharacters);
  out.raw(kSessions);
  out.integer(totalSessions);
  out.raw("}");
  return std::move(out).take();
}

std::optional<LocalUsageStats> LocalUsageStats::fromJson(const QJsonValue& json) {
  if (!json.isObject()) return std::nullopt;
  const QJsonObject o = json.toObject();
  Reader r(o);
  LocalUsageStats s;
  // Every member is optional, so {} gives default statistics, but one wrong type or one bad count
  // inside a map rejects them all.
  if (!r.integer("totalCharacters", s.totalCharacters, false) ||
      !r.integer("totalAudioDurationMs", s.totalAudioDurationMs, false) ||
      !r.integer("totalSessions", s.totalSessions, false) || !r.countMap("charactersByApp", s.charactersByApp) ||
      !r.string("lastUsageDate", s.lastUsageDate, false) ||
      !r.integer("currentStreakDays", s.currentStreakDays, false) ||
      !r.countMap("dailyCharacters", s.dailyCharacters)) {
    return std::nullopt;
  }
  return s;
}

QJsonObject UsageEvent::toJson() const {
  QJsonObject o;
  o["userHash"] = userHash;
  o["sessionId"] = sessionId;
  o["startedAt"] = referenceSeconds(startedAt);
  o["endedAt"] = referenceSeconds(endedAt);
  o["characterCount"] = static_cast<qint64>(characterCount);
  o["audioDurationMs"] = static_cast<qint64>(audioDurationMs);
  o["processingTimeMs"] = static_cast<qint64>(processingTimeMs);
  o["engine"] = engine;
  // The key is written even without a value, as null, so an event has the same set of keys in
  // every case. Both branches are wrapped in QJsonValue to give the conditional one type.
  o["appBundleId"] = appBundleId ? QJsonValue(*appBundleId) : QJsonValue(QJsonValue::Null);
  o["appName"] = appName;
  o["clientVersion"] = clientVersion;
  o["clientId"] = clientId;
  o["segmentCount"] = static_cast<qint64>(segmentCount);
  o["sttStreamLatencyMs"] = static_cast<qint64>(sttStreamLatencyMs);
  o["llmProvider"] = llmProvider;
  o["llmCallCount"] = static_cast<qint64>(llmCallCount);
  o["llmCharsIn"] = static_cast<qint64>(llmCharsIn);
  o["llmCharsOut"] = static_cast<qint64>(llmCharsOut);
  o["llmProcessingTimeMs"] = static_cast<qint64>(llmProcessingTimeMs);
  return o;
}

QByteArray UsageEvent::toJsonBytes() const {
  // QJsonObject sorts its keys; the event is written member by member to keep the documented order.
  static const char* const kOrder[] = {"userHash",         "sessionId",      "startedAt",          "endedAt",
                                       "characterCount",   "audioDurationMs", "processingTimeMs",  "engine",
                                       "appBundleId",      "appName",        "clientVersion",      "clientId",
                                       "segmentCount",     "sttStreamLatencyMs", "llmProvider",     "llmCallCount",
                                       "llmCharsIn",       "llmCharsOut",    "llmProcessingTimeMs"};
  // Values are looked up by name in this object, so a new member has to be added both to toJson()
  // and to kOrder. A key known only to toJson() would be left out of the output.
  const QJsonObject o = toJson();
  QByteArray out = "{";
  bool first = true;
  for (const char* key : kOrder) {
    if (!first) out += ',';
    first = false;
    // A one-element array gives the member's key and value their JSON spelling; strip the brackets.
    const QByteArray k = QJsonDocument(QJsonArray{QString::fromLatin1(key)}).toJson(QJsonDocument::Compact);
    const QByteArray v = QJsonDocument(QJsonArray{o.value(QLatin1String(key))}).toJson(QJsonDocument::Compact);
    // For "engine" the array text is ["engine"], 10 bytes; taking 8 bytes from index 1 leaves the
    // name with its quotes.
    out += k.mid(1, k.size() - 2);
    out += ':';
    out += v.mid(1, v.size() - 2);
  }
  out += '}';
  return out;
}

std::optional<UsageEvent> UsageEvent::fromJson(const QJsonValue& json) {
  if (!json.isObject()) return std::nullopt;
  const QJsonObject o = json.toObject();
  Reader r(o);
  UsageEvent e;
  // Only appBundleId and sttStreamLatencyMs may be absent. The first then stays unset, and the
  // second keeps the struct's default.
  if (!r.string("userHash", e.userHash, true) || !r.string("sessionId", e.sessionId, true) ||
      !r.date("startedAt", e.startedAt, true) || !r.date("endedAt", e.endedAt, true) ||
      !r.integer("characterCount", e.characterCount, true) ||
      !r.integer("audioDurationMs", e.audioDurationMs, true) ||
      !r.integer("processingTimeMs", e.processingTimeMs, true) || !r.string("engine", e.engine, true) ||
      !r.optionalString("appBundleId", e.appBundleId) || !r.string("appName", e.appName, true) ||
      !r.string("clientVersion", e.clientVersion, true) || !r.string("clientId", e.clientId, true) ||
      !r.integer("segmentCount", e.segmentCount, true) ||
      !r.integer("sttStreamLatencyMs", e.sttStreamLatencyMs, false) ||
      !r.string("llmProvider", e.llmProvider, true) || !r.integer("llmCallCount", e.llmCallCount, true) ||
      !r.integer("llmCharsIn", e.llmCharsIn, true) || !r.integer("llmCharsOut", e.llmCharsOut, true) ||
      !r.integer("llmProcessingTimeMs", e.llmProcessingTimeMs, true)) {
    return std::nullopt;
  }
  return e;
}

// --- The application's own folder ----------------------------------------------------------------------------------

QString appSupportDirectory(const platform::PlatformFolders& folders, const platform::BundleInfo& bundle) {
  // The argument of value_or() is evaluated even when the folder is known, so homeFolder() is
  // called every time.
  const QString base = folders.applicationSupportFolder().value_or(
      QDir::cleanPath(folders.homeFolder() + QStringLiteral("/Library/Application Support")));
  // Cleaning the joined path removes a doubled slash when the base ends with one. The path is only
  // computed here; no folder is created.
  return QDir::cleanPath(base + u'/' + bundle.bundleIdentifier().value_or(QStringLiteral("com.sorvane-dictation")));
}

QString appSupportDirectory() {
  // Supplies the running system's folders and the main bundle; the other overload lets a caller
  // pass its own.
  return appSupportDirectory(platform::systemFolders(), platform::mainBundle());
}

}  // namespace sorvane
