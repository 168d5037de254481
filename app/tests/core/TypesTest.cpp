// Shared records: which JSON decodes and which fails as a whole, the stored forms of UUIDs and dates, raw values
// of the enumerations, error texts and the application folder.

#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/FakePlatformFolders.h"
#include "src/core/Types.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace sorvane {
namespace {

// Uses EXPECT because a function that returns a value cannot use ASSERT. If the text is not an
// object, the test is marked failed and carries on with an empty object.
QJsonObject parse(const char* json) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(json));
  EXPECT_TRUE(doc.isObject()) << json;
  return doc.object();
}

// Upper case on purpose, so that it can be compared directly with the written form.
const char* const kUuid = "0F4E0B5C-2D7A-4B8E-9C1D-3A5B7C9D1E2F";

// Missing keys take defaults in the glossary, replacement and usage statistics records. The other
// three types have required keys and reject the empty object.
TEST(RecordJsonTest, EmptyObjectDecodesOnlyWhereEveryKeyIsOptional) {
  const QJsonObject empty;
  const auto g1 = GlossaryEntry::fromJson(empty);
  const auto g2 = GlossaryEntry::fromJson(empty);
  // Both optionals are checked with ASSERT because the lines below dereference them.
  ASSERT_TRUE(g1 && g2);
  EXPECT_TRUE(g1->word.isEmpty() && g1->reading.isEmpty());
  EXPECT_FALSE(g1->id.isNull());
  EXPECT_NE(g1->id, g2->id);  // each gets a fresh identifier

  const auto r = ReplacementEntry::fromJson(empty);
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->replace.isEmpty() && r->with.isEmpty());
  // An empty optional never equals a value, so this one comparison checks that decoding succeeded
  // and that the result has the default figures.
  EXPECT_EQ(LocalUsageStats::fromJson(empty), LocalUsageStats{});

  EXPECT_FALSE(TranscriptionRecord::fromJson(empty));
  EXPECT_FALSE(KeyBinding::fromJson(empty));
  EXPECT_FALSE(UsageEvent::fromJson(empty));
}

// Expects only success or failure; the decoded values are checked in separate tests.
struct DecodeCase {
  const char* name;
  const char* json;
  bool decodes;
};
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class KeyBindingDecodeTest : public testing::TestWithParam<DecodeCase> {};
// The decoder returns an optional, and a rejected record is an empty one, not a binding with some
// fields filled in.
TEST_P(KeyBindingDecodeTest, RequiredKeysAndTypes) {
  EXPECT_EQ(KeyBinding::fromJson(parse(GetParam().json)).has_value(), GetParam().decodes);
}
// Unknown keys are ignored and 1.0 passes as an integer, but 1.5, -1 and 65536 do not, so keyCode
// has the range 0 to 65535. A missing doubleTap is accepted, while one of the wrong type fails the
// whole record: optional means it may be absent, not that it may be malformed.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyBindingDecodeTest,
    testing::Values(
        DecodeCase{"complete", R"({"keyCode":62,"modifierFlags":262144,"isModifierOnly":true,"doubleTap":true,"displayName":"x"})", true},
        DecodeCase{"without_doubleTap", R"({"keyCode":62,"modifierFlags":262144,"isModifierOnly":true,"displayName":"x"})", true},
        DecodeCase{"extra_key", R"({"keyCode":1,"modifierFlags":0,"isModifierOnly":false,"displayName":"S","x":[1]})", true},
        DecodeCase{"integral_float", R"({"keyCode":1.0,"modifierFlags":0,"isModifierOnly":false,"displayName":"S"})", true},
        DecodeCase{"without_displayName", R"({"keyCode":62,"modifierFlags":262144,"isModifierOnly":true})", false},
        DecodeCase{"without_keyCode", R"({"modifierFlags":0,"isModifierOnly":false,"displayName":"S"})", false},
        DecodeCase{"keyCode_too_big", R"({"keyCode":65536,"modifierFlags":0,"isModifierOnly":false,"displayName":"S"})", false},
        DecodeCase{"keyCode_negative", R"({"keyCode":-1,"modifierFlags":0,"isModifierOnly":false,"displayName":"S"})", false},
        DecodeCase{"keyCode_fraction", R"({"keyCode":1.5,"modifierFlags":0,"isModifierOnly":false,"displayName":"S"})", false},
        DecodeCase{"keyCode_text", R"({"keyCode":"1","modifierFlags":0,"isModifierOnly":false,"displayName":"S"})", false},
        DecodeCase{"flags_negative", R"({"keyCode":1,"modifierFlags":-4,"isModifierOnly":false,"displayName":"S"})", false},
        DecodeCase{"doubleTap_wrong_type", R"({"keyCode":1,"modifierFlags":0,"isModifierOnly":false,"doubleTap":1,"displayName":"S"})", false},
        DecodeCase{"modifierOnly_null", R"({"keyCode":1,"modifierFlags":0,"isModifierOnly":null,"displayName":"S"})", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordJsonTest, KeyBindingRoundTripAndDefaultDoubleTap) {
  // 0x40000 is 262144, the flag value used in the table above. The name holds characters outside
  // ASCII to show that they survive the round trip.
  const KeyBinding b{62, 0x40000, true, true, QStringLiteral("Right ⌃ (×2)")};
  EXPECT_EQ(KeyBinding::fromJson(b.toJson()), b);
  const auto noTap = KeyBinding::fromJson(parse(R"({"keyCode":63,"modifierFlags":8388608,"isModifierOnly":true,"displayName":"fn"})"));
  ASSERT_TRUE(noTap);
  // The key is missing from the JSON, so the value comes from the default.
  EXPECT_FALSE(noTap->doubleTap);
  EXPECT_EQ(noTap->modifierFlags, 8388608u);
}

TEST(RecordJsonTest, UuidIsWrittenUpperCaseAndReadInEitherCase) {
  GlossaryEntry e;
  e.word = "w";
  const QString written = e.toJson().value("id").toString();
  EXPECT_EQ(written, written.toUpper());
  // 36 characters are 32 hex digits and 4 hyphens, so the written form has no braces.
  EXPECT_EQ(written.size(), 36);
  EXPECT_EQ(GlossaryEntry::fromJson(e.toJson()), e);

  const auto lower = uuidFromText(QString(kUuid).toLower());
  ASSERT_TRUE(lower);
  // Lower-case input is read and then written back in upper case, so the original spelling is not
  // preserved.
  EXPECT_EQ(uuidText(*lower), kUuid);
  // Just the plain hyphenated form is accepted. The four rejected texts are empty, in braces,
  // without hyphens, and with a "G" that is not a hex digit.
  for (const char* bad : {"", "{0F4E0B5C-2D7A-4B8E-9C1D-3A5B7C9D1E2F}", "0F4E0B5C2D7A4B8E9C1D3A5B7C9D1E2F",
                          "0F4E0B5C-2D7A-4B8E-9C1D-3A5B7C9D1E2G"}) {
    EXPECT_FALSE(uuidFromText(bad)) << bad;
  }
  // A missing id gets a fresh identifier, but one that cannot be read fails the entry. Replacing
  // it quietly would change the entry's identity.
  EXPECT_FALSE(GlossaryEntry::fromJson(parse(R"({"id":"not-a-uuid"})")));
  EXPECT_FALSE(ReplacementEntry::fromJson(parse(R"({"with":5})")));
}

TEST(RecordJsonTest, DatesAreSecondsSince2001) {
  const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
  EXPECT_DOUBLE_EQ(referenceSeconds(reference), 0.0);
  EXPECT_DOUBLE_EQ(referenceSeconds(reference.addMSecs(1500)), 1.5);
  // 1970-01-01 lies 11323 days before the reference date, and 11323 × 86400 s = 978307200 s.
  // Negative values are therefore valid dates before 2001.
  EXPECT_EQ(dateFromReferenceSeconds(-978307200.0), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));

  // The date is 123456.789 s after the reference, so the round trip also proves that milliseconds
  // survive the conversion to a floating-point number of seconds.
  const TranscriptionRecord rec{*uuidFromText(kUuid), "こんにちは", reference.addMSecs(123456789)};
  EXPECT_EQ(TranscriptionRecord::fromJson(rec.toJson()), rec);

  // A date that no calendar can hold fails the decode instead of overflowing.
  for (const char* json : {R"({"id":"0F4E0B5C-2D7A-4B8E-9C1D-3A5B7C9D1E2F","text":"a","createdAt":1e300})",
                           R"({"id":"0F4E0B5C-2D7A-4B8E-9C1D-3A5B7C9D1E2F","text":"a","createdAt":"0"})",
                           R"({"id":"0F4E0B5C-2D7A-4B8E-9C1D-3A5B7C9D1E2F","createdAt":0})"}) {
    // The second text fails because createdAt is a string, the third because the text key is
    // missing.
    EXPECT_FALSE(TranscriptionRecord::fromJson(parse(json))) << json;
  }
}

// One bad entry rejects the whole list. The result is an optional, so a caller can tell an
// unreadable value from a list that is really empty.
TEST(RecordJsonTest, EntryArraysFailAsAWhole) {
  EXPECT_EQ(decodeGlossaryEntries("[]"), QList<GlossaryEntry>{});
  EXPECT_FALSE(decodeGlossaryEntries("{}"));
  EXPECT_FALSE(decodeGlossaryEntries("not json"));
  // The first entry is valid by itself. The number in the second one is what makes the decoder
  // give up both.
  EXPECT_FALSE(decodeGlossaryEntries(R"([{"word":"a"},{"word":1}])"));
  // The second rule has an empty replacement, which is legal and must not be lost or turned into a
  // failure.
  const QList<ReplacementEntry> rules{{QUuid::createUuid(), "a", "1"}, {QUuid::createUuid(), "b", ""}};
  EXPECT_EQ(decodeReplacementEntries(encodeReplacementEntries(rules)), rules);
}

TEST(RecordJsonTest, LocalUsageStatsRoundTripAndWrongTypes) {
  LocalUsageStats s;
  s.totalCharacters = 5'000'000'000;  // beyond 32 bits
  s.totalAudioDurationMs = 12;
  s.totalSessions = 3;
  s.charactersByApp = {{"Editor", 10}, {"ターミナル", 20}};
  s.lastUsageDate = "2026-12-17";
  s.currentStreakDays = 4;
  s.dailyCharacters = {{"2026-12-16", 7}};
  EXPECT_EQ(LocalUsageStats::fromJson(s.toJson()), s);
  // Types are checked inside the nested maps too: a count written as text fails the record.
  EXPECT_FALSE(LocalUsageStats::fromJson(parse(R"({"charactersByApp":{"a":"1"}})")));
  EXPECT_FALSE(LocalUsageStats::fromJson(parse(R"({"totalSessions":1.5})")));
  // An explicit null counts as a wrong type here, unlike a missing key, which would give the
  // default.
  EXPECT_FALSE(LocalUsageStats::fromJson(parse(R"({"lastUsageDate":null})")));
}

// The direct encoder writes the bytes QJsonDocument writes: every ASCII character, controls, quotes and
// backslashes, two- and three-byte characters, surrogate pairs and unpaired surrogates, in keys and in values; the
// key order of mixed names; the 64-bit limits; empty maps and strings.
QByteArray qtCompact(const QJsonObject& o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

// QJsonDocument serves as the reference. Any change to the fields has to be made in both toJson
// and toCompactJson, or the two outputs part here.
TEST(RecordJsonTest, LocalUsageStatsCompactEncodingIsQtsByteForByte) {
  LocalUsageStats empty;
  EXPECT_EQ(empty.toCompactJson(), qtCompact(empty.toJson()));

  // The values sit on the borders where encoding changes: 0x7f and 0x80 for one or two UTF-8
  // bytes, 0x7ff and 0x800 for two or three, and 0xd800, 0xdbff, 0xdc00 and 0xdfff for the ends of
  // the two surrogate ranges.
  const char16_t pool[] = {0x0,   0x1,   0x8,   0x9,    0xa,    0xc,    0xd,    0x1f,   0x20,   '"',
                           '\\', '/',   'a',   'Z',    0x7f,   0x80,   0xe9,   0xff,   0x100,  0x7ff,
                           0x800, 0x2028, 0x30bf, 0xd7ff, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xe000, 0xfeff,
                           0xfffe, 0xffff};
  // Fixed seeds make every run produce the same texts and numbers, so a failing round can be
  // repeated.
  std::mt19937 random(7);
  std::mt19937_64 wide(7);
  const auto text = [&](int length) {
    QString t;
    // Units are drawn one by one, so a high surrogate may be followed by a low one or stand alone,
    // and both forms get covered.
    for (int i = 0; i < length; ++i) t.append(QChar(pool[random() % std::size(pool)]));
    return t;
  };
  for (int round = 0; round < 200; ++round) {
    LocalUsageStats s;
    s.totalCharacters = std::numeric_limits<int64_t>::max();
    s.totalAudioDurationMs = std::numeric_limits<int64_t>::min();
    s.totalSessions = round;
    s.currentStreakDays = -round;
    // Lengths run from 0 to 4, so every fifth round writes an empty date.
    s.lastUsageDate = text(round % 5);
    for (int i = 0; i < 12; ++i) {
      // Shifting by 0 to 55 bits gives numbers from the full 64-bit width down to about 9 bits,
      // positive and negative, so short and long digit strings are both written.
      s.charactersByApp.insert(text(1 + i % 6), static_cast<int64_t>(wide()) >> (i * 5));
      // Lengths 0, 1 and 2 include the empty key. A repeated key replaces the earlier entry, so
      // the map may hold fewer than 12.
      s.dailyCharacters.insert(text(i % 3), i);
    }
    // A character beyond 16 bits, held as a surrogate pair, puts at least one valid pair in every
    // round whatever the random draw gives.
    s.charactersByApp.insert(QString::fromUtf8("\xf0\x9f\x98\x80 Editor"), 1);
    // ASSERT stops at the first round that differs, and the message names it.
    ASSERT_EQ(s.toCompactJson(), qtCompact(s.toJson())) << "round " << round;
  }
}

// Holds 17 keys. appBundleId and sttStreamLatencyMs are left out because they are the two optional
// ones.
const char* const kMinimalEvent = R"({"userHash":"h","sessionId":"s","startedAt":1,"endedAt":2,"characterCount":3,
  "audioDurationMs":4,"processingTimeMs":5,"engine":"parlet","appName":"A","clientVersion":"v","clientId":"c",
  "segmentCount":6,"llmProvider":"","llmCallCount":0,"llmCharsIn":0,"llmCharsOut":0,"llmProcessingTimeMs":0})";

TEST(UsageEventTest, OptionalKeysAndNullBundleId) {
  const auto e = UsageEvent::fromJson(parse(kMinimalEvent));
  ASSERT_TRUE(e);
  // The absent identifier is written as null, not left out, and the reader must take that null as
  // absent again for the round trip to hold.
  EXPECT_FALSE(e->appBundleId);
  EXPECT_EQ(e->sttStreamLatencyMs, 0u);
  EXPECT_EQ(e->segmentCount, 6u);
  const QByteArray bytes = e->toJsonBytes();
  EXPECT_TRUE(bytes.contains(R"("appBundleId":null)")) << bytes.toStdString();
  EXPECT_EQ(UsageEvent::fromJson(QJsonDocument::fromJson(bytes).object()), e);
}

TEST(UsageEventTest, WritesTheNineteenKeysInOrder) {
  UsageEvent e = *UsageEvent::fromJson(parse(kMinimalEvent));
  e.appBundleId = "org.example.editor";
  // A quote inside a value breaks the JSON unless it is escaped, and the parse check below would
  // then fail.
  e.userHash = "quote\"d";
  const QByteArray bytes = e.toJsonBytes();
  ASSERT_FALSE(QJsonDocument::fromJson(bytes).isNull()) << bytes.toStdString();
  const char* order[] = {"userHash",        "sessionId",        "startedAt",          "endedAt",     "characterCount",
                         "audioDurationMs", "processingTimeMs", "engine",             "appBundleId", "appName",
                         "clientVersion",   "clientId",         "segmentCount",       "sttStreamLatencyMs",
                         "llmProvider",     "llmCallCount",     "llmCharsIn",         "llmCharsOut",
                         "llmProcessingTimeMs"};
  // Starting at -1 lets the first key match at any position. A missing key also gives -1, which is
  // not greater than the last position, so one check covers both absence and wrong order.
  qsizetype last = -1;
  for (const char* key : order) {
    // The search includes both quotes and the colon, so a key is not found inside a longer name or
    // a plain value.
    const qsizetype at = bytes.indexOf(QByteArray("\"") + key + "\":");
    ASSERT_GT(at, last) << key;
    last = at;
  }
  // The loop proves that the listed keys are there; the size proves that there are no others.
  EXPECT_EQ(QJsonDocument::fromJson(bytes).object().size(), 19);
}

TEST(UsageEventTest, RequiredKeysAndThe32BitRange) {
  QJsonObject o = parse(kMinimalEvent);
  o.remove("clientId");
  EXPECT_FALSE(UsageEvent::fromJson(o));
  // Starts again from the full event, because otherwise the missing clientId would make every
  // later check fail for the wrong reason.
  o = parse(kMinimalEvent);
  // 4294967295 is the largest 32-bit unsigned value, and a double holds it and its successor
  // exactly. The next number up must fail the decode instead of wrapping to 0.
  o["characterCount"] = 4294967295.0;
  ASSERT_TRUE(UsageEvent::fromJson(o));
  EXPECT_EQ(UsageEvent::fromJson(o)->characterCount, 4294967295u);
  o["characterCount"] = 4294967296.0;
  EXPECT_FALSE(UsageEvent::fromJson(o));
  o["characterCount"] = -1;
  EXPECT_FALSE(UsageEvent::fromJson(o));
  o = parse(kMinimalEvent);
  o["appBundleId"] = 5;  // optional, but present with the wrong type
  EXPECT_FALSE(UsageEvent::fromJson(o));
}

TEST(CounterTest, SaturatingAddStopsAtTheTop) {
  EXPECT_EQ(saturatingAdd(1, 2), 3u);
  EXPECT_EQ(saturatingAdd(4294967295u, 1), 4294967295u);
  // The true sum, 4400000000, is past the limit. Plain 32-bit addition would wrap to 105032704,
  // and the counter would seem to have dropped.
  EXPECT_EQ(saturatingAdd(4000000000u, 400000000u), 4294967295u);
}

// Matching is case-sensitive, and unknown values give nullopt instead of a default. Renaming an
// enumerator's raw value would break the reading of values already saved.
TEST(EnumerationTest, RawValuesAreExact) {
  EXPECT_EQ(engineKindFromRawValue("parlet"), EngineKind::parlet);
  EXPECT_EQ(engineKindFromRawValue("speechmatics"), EngineKind::speechmatics);
  EXPECT_EQ(engineKindFromRawValue("Parlet"), std::nullopt);
  EXPECT_EQ(inputMethodFromRawValue("directInput"), InputMethod::directInput);
  EXPECT_EQ(inputMethodFromRawValue("directinput"), std::nullopt);
  // 3 is the last valid page, so 4 and -1 test both ends of the range.
  EXPECT_EQ(setupPageFromRawValue(3), SetupPage::activationKey);
  EXPECT_EQ(setupPageFromRawValue(4), std::nullopt);
  EXPECT_EQ(setupPageFromRawValue(-1), std::nullopt);
  // Walking the full lists checks each listed member in both directions, so a value added to a
  // list but not to its decoder shows up here.
  for (SetupPage page : allSetupPages()) EXPECT_EQ(setupPageFromRawValue(static_cast<int64_t>(page)), page);
  for (TutorialStep step : allTutorialSteps()) EXPECT_EQ(tutorialStepFromRawValue(rawValue(step)), step);
  EXPECT_EQ(rawValue(TutorialStep::replaceDemo), "replaceDemo");
  EXPECT_EQ(tutorialStepFromRawValue("Welcome"), std::nullopt);
}

TEST(DictationAppErrorTest, DescriptionTexts) {
  EXPECT_EQ(DictationAppError::modelLoadFailed("x").errorDescription(), "Model load failed: x");
  EXPECT_EQ(DictationAppError::recognitionFailed("y").errorDescription(), "Recognition failed: y");
  EXPECT_EQ(DictationAppError::audioEngineError("z").errorDescription(), "Audio engine error: z");
  EXPECT_EQ(DictationAppError::microphoneAccessDenied().errorDescription(), "Microphone access denied");
}

TEST(DeepContextDataTest, LeavesOutAbsentFields) {
  EXPECT_EQ(QJsonDocument(DeepContextData{}.toJson()).toJson(QJsonDocument::Compact), "{}");
  // The first field is absent and the second is set, so the object must hold one key and no null
  // for the other.
  const DeepContextData d{std::nullopt, QString("before")};
  EXPECT_EQ(d.toJson(), QJsonObject({{"cursorBeforeText", "before"}}));
}

TEST(AppSupportDirectoryTest, PlatformFolderThenBundleIdentifier) {
  using platform::FakeBundleInfo;
  using platform::FakePlatformFolders;
  // The first set has a data folder of its own; the second has just a home folder, which forces
  // the fallback path.
  const FakePlatformFolders xdg(QString("/home/u/.local/share"), "/home/u");
  const FakePlatformFolders none(std::nullopt, "/home/u");
  FakeBundleInfo withId({{"CFBundleIdentifier", QString("com.example.other")}});
  FakeBundleInfo withoutId;
  EXPECT_EQ(appSupportDirectory(xdg, withId), "/home/u/.local/share/com.example.other");
  EXPECT_EQ(appSupportDirectory(xdg, withoutId), "/home/u/.local/share/com.sorvane-dictation");
  // Without a data folder the path is built from the home folder and "Library/Application
  // Support".
  EXPECT_EQ(appSupportDirectory(none, withoutId), "/home/u/Library/Application Support/com.sorvane-dictation");
  // A bundle identifier that is not a string is treated like a missing one, so the default folder
  // name is used instead of "5".
  FakeBundleInfo numericId({{"CFBundleIdentifier", qint64(5)}});
  EXPECT_EQ(appSupportDirectory(xdg, numericId), "/home/u/.local/share/com.sorvane-dictation");
}

}  // namespace
}  // namespace sorvane
