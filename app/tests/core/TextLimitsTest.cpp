// Text limits and normalisation, driven by the examples the rules were written around.

#include "src/core/TextLimits.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvane {
namespace {

// Every call creates a new id, so tests that compare ids or reuse an entry keep it in a variable.
GlossaryEntry entry(const QString& word, const QString& reading = {}) {
  return GlossaryEntry{QUuid::createUuid(), word, reading};
}
ReplacementEntry rule(const QString& replace, const QString& with) {
  return ReplacementEntry{QUuid::createUuid(), replace, with};
}

struct CountCase {
  const char* name;
  QString text;
  int64_t count;
};
void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class LengthMeasureTest : public testing::TestWithParam<CountCase> {};
TEST_P(LengthMeasureTest, IgnoresOnlyTrailingLineFeedsAndCarriageReturns) {
  EXPECT_EQ(scalarCountIgnoringTrailingNewlines(GetParam().text), GetParam().count);
}
// Trailing \r and \n are dropped in any mixture and the rest is counted in scalars. "abc\r\n\n"
// gives 3; "a\nb\n" also gives 3, because the inner newline stays. The emoji occupies two UTF-16
// units but counts once, while e with a separate accent counts twice.
INSTANTIATE_TEST_SUITE_P(
    Table, LengthMeasureTest,
    testing::Values(CountCase{"trailing_mix", "abc\r\n\n", 3}, CountCase{"leading_newline", "\nabc", 4},
                    CountCase{"line_separator_counts", QString("ab") + QChar(0x2028), 3},
                    CountCase{"combining_accent", QString("e") + QChar(0x0301), 2},
                    CountCase{"inner_newline", "a\nb\n", 3}, CountCase{"only_newlines", "\n\r\n", 0},
                    CountCase{"trailing_space_counts", "a \n", 2}, CountCase{"empty", "", 0},
                    CountCase{"astral_scalar_is_one", QString::fromUcs4(U"😀x"), 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KanaTest, ReadingSets) {
  // An empty reading contains nothing forbidden, which is why entries without a reading can be
  // accepted.
  EXPECT_FALSE(containsNonKana(QString("")));
  EXPECT_FALSE(containsNonKana(QString("ひらがな")));
  EXPECT_FALSE(containsNonKana(QString("カタカナー")));
  EXPECT_FALSE(containsNonKana(QString("\u3041\u3096\u30A1\u30FA")));  // the ends of the ranges
  // Near misses as well as plain kanji and Latin: the middle dot sits right before the accepted
  // long-vowel mark, U+3097 is one past the last accepted hiragana U+3096, and half-width katakana
  // do not count as kana here.
  for (const QString& bad : {QString("漢字"), QString("kana"), QString("ひら がな"), QString("カ・ナ"),
                             QString("ゝ"), QString("\u3099"), QString("ｶﾅ"), QString("\u3097")}) {
    EXPECT_TRUE(containsNonKana(bad)) << bad.toStdString();
  }
}

TEST(GlossaryTest, NormalisesTrimsAndRefuses) {
  // Both input and output: each accepted word is added, so the order of the calls below matters.
  QSet<QString> seen;
  const GlossaryEntry spaced = entry(QString("  東京\n"), QString(" とうきょう "));
  const auto n = normalizedGlossaryEntry(spaced, seen);
  // Stops the test here when nothing was returned, as the next lines dereference n.
  ASSERT_TRUE(n);
  EXPECT_EQ(n->word, QString("東京"));
  EXPECT_EQ(n->reading, QString("とうきょう"));
  // The id survives normalisation, so the result can still be matched to the stored entry.
  EXPECT_EQ(n->id, spaced.id);
  EXPECT_FALSE(normalizedGlossaryEntry(entry(QString("東京")), seen));  // already taken
  // Canonically equivalent words are the same word.
  EXPECT_TRUE(normalizedGlossaryEntry(entry(QString("caf") + QChar(0xE9)), seen));
  EXPECT_FALSE(normalizedGlossaryEntry(entry(QString("cafe") + QChar(0x301)), seen));
  // A refused entry does not take its word.
  EXPECT_FALSE(normalizedGlossaryEntry(entry(QString("大阪"), QString("oosaka")), seen));
  // Same word as in the refused call above, now with a kana reading; it would fail if the refusal
  // had recorded the word.
  EXPECT_TRUE(normalizedGlossaryEntry(entry(QString("大阪"), QString("おおさか")), seen));
}

TEST(GlossaryTest, LimitsOfSixtyFour) {
  const QString w64(64, u'a');
  const QString w65(65, u'a');
  QSet<QString> seen;
  // The newline is trimmed before measuring, so this word is exactly at the limit.
  EXPECT_TRUE(normalizedGlossaryEntry(entry(w64 + "\n"), seen));
  EXPECT_FALSE(normalizedGlossaryEntry(entry(w65), seen));
  // The reading has the same limit. All 65 characters are hiragana, so length alone causes the
  // refusal.
  EXPECT_FALSE(normalizedGlossaryEntry(entry("b", QString(65, QChar(0x3042))), seen));
  // An entry's own faults are reported even when the list does not contain it.
  EXPECT_EQ(validateGlossaryEntry(entry(w65), {}), GlossaryValidation::tooLong);
}

TEST(GlossaryTest, ValidationVerdicts) {
  const GlossaryEntry a = entry("a");
  // Equals "a" once trimmed, and gets its own id.
  const GlossaryEntry dup = entry(" a ");
  const GlossaryEntry b = entry("b");
  const QList<GlossaryEntry> three{a, dup, b};
  EXPECT_EQ(validateGlossaryEntry(a, three), GlossaryValidation::valid);
  // Only the later of two equal words is marked; the first one keeps its valid verdict, and the
  // duplicate does not affect b.
  EXPECT_EQ(validateGlossaryEntry(dup, three), GlossaryValidation::duplicateWord);
  EXPECT_EQ(validateGlossaryEntry(b, three), GlossaryValidation::valid);

  const GlossaryEntry blank = entry("  ");
  const GlossaryEntry latinReading = entry("c", "see");
  // Each list holds just the entry itself, so the verdict cannot come from a neighbour.
  EXPECT_EQ(validateGlossaryEntry(blank, {blank}), GlossaryValidation::emptyWord);
  EXPECT_EQ(validateGlossaryEntry(latinReading, {latinReading}), GlossaryValidation::readingNotKana);

  // Invalid entries before the 21st valid one take no place among the 20.
  QList<GlossaryEntry> list{entry(""), entry("x", "bad")};
  // The two invalid entries take indexes 0 and 1, so w19, the twentieth valid word, is list[21],
  // and w20, the first one over the limit, is list[22].
  for (int i = 0; i < 21; ++i) list.append(entry(QString("w%1").arg(i)));
  EXPECT_EQ(validateGlossaryEntry(list[21], list), GlossaryValidation::valid);
  EXPECT_EQ(validateGlossaryEntry(list[22], list), GlossaryValidation::beyondLimit);
  EXPECT_EQ(sanitizedGlossary(list).size(), 20);
  EXPECT_EQ(sanitizedGlossary(list).last().word, "w19");
}

TEST(GlossaryTest, EditorTexts) {
  // The texts are compared in full, so any change of wording has to be repeated here.
  EXPECT_EQ(editorText(GlossaryValidation::emptyWord), "Enter a word.");
  EXPECT_EQ(editorText(GlossaryValidation::tooLong), "Too long to send.");
  EXPECT_EQ(editorText(GlossaryValidation::readingNotKana), "The reading must be full-width hiragana or katakana.");
  EXPECT_EQ(editorText(GlossaryValidation::duplicateWord), "This word is already registered above.");
  EXPECT_EQ(editorText(GlossaryValidation::beyondLimit), "Over the 20-entry limit, so this is not sent.");
  EXPECT_EQ(editorText(GlossaryValidation::valid), "");
}

TEST(GlossaryTest, StoredEntryKeepsItsSpacesWhileTheSentOneIsTrimmed) {
  const GlossaryEntry stored = entry("  word  ");
  EXPECT_EQ(sanitizedGlossary({stored}).first().word, "word");
  EXPECT_EQ(stored.word, "  word  ");
}

TEST(VocabularyTest, EncodesTheSanitisedGlossary) {
  // No usable entry means no value at all, not an encoded empty array. The next line shows the
  // same for a list in which every entry is refused.
  EXPECT_EQ(additionalVocabularyBase64({}), std::nullopt);
  EXPECT_EQ(additionalVocabularyBase64({entry(" "), entry("x", "no kana")}), std::nullopt);

  // The third entry repeats the first word and is dropped, which leaves two objects in the array.
  const auto encoded = additionalVocabularyBase64({entry(QString("東京"), QString("とうきょう")), entry("plain"), entry(QString("東京"))});
  ASSERT_TRUE(encoded);
  // The encoded text is one line without breaks and is padded, so its length is a multiple of
  // four.
  EXPECT_FALSE(encoded->contains('\n'));
  EXPECT_EQ(encoded->size() % 4, 0);
  const QByteArray json = QByteArray::fromBase64(encoded->toLatin1());
  // This check works only as long as none of the words above contains a space.
  EXPECT_FALSE(json.contains(' '));  // compact
  const QJsonArray array = QJsonDocument::fromJson(json).array();
  ASSERT_EQ(array.size(), 2);
  EXPECT_EQ(array[0].toObject(), QJsonObject({{"content", QString("東京")}, {"sounds_like", QJsonArray{QString("とうきょう")}}}));
  // Without a reading the sounds_like key is left out, not sent as an empty array.
  EXPECT_EQ(array[1].toObject(), QJsonObject({{"content", "plain"}}));
}

TEST(ReplacementTest, NormalisationRules) {
  // Joins each rule as "replace>with", so one comparison covers the order and both texts.
  const auto pairs = [](const QList<ReplacementEntry>& rules) {
    QStringList out;
    for (const auto& r : rules) out << r.replace + ">" + r.with;
    return out;
  };
  // The last duplicate wins and keeps its own place: the first a is removed, so b now comes before
  // a.
  EXPECT_EQ(pairs(normalizedReplacementEntries({rule("a", "1"), rule("b", "2"), rule("a", "3")})),
            QStringList({"b>2", "a>3"}));
  EXPECT_EQ(pairs(normalizedReplacementEntries({rule("  ", "x")})), QStringList());
  // Unlike glossary words, triggers are not trimmed, so "a " and "a" remain two rules.
  EXPECT_EQ(pairs(normalizedReplacementEntries({rule("a ", "1"), rule("a", "2")})), QStringList({"a >1", "a>2"}));
  EXPECT_EQ(pairs(normalizedReplacementEntries({rule("A", "1"), rule("a", "2")})), QStringList({"A>1", "a>2"}));
  // Canonically equivalent triggers are one trigger; the last one stays as written.
  EXPECT_EQ(pairs(normalizedReplacementEntries({rule(QString("caf") + QChar(0xE9), "1"),
                                                rule(QString("cafe") + QChar(0x301), "2")})),
            QStringList({QString("cafe") + QChar(0x301) + ">2"}));
  // One side over its limit refuses the whole rule: 65 for the trigger, 2001 for the replacement.
  EXPECT_EQ(normalizedReplacementEntries({rule(QString(65, 'a'), "x"), rule("b", QString(2001, 'x'))}).size(), 0);
  // Exactly at both limits: 64 without the trailing newline, and 2000.
  EXPECT_EQ(normalizedReplacementEntries({rule(QString(64, 'a') + "\n", QString(2000, 'x'))}).size(), 1);

  QList<ReplacementEntry> many;
  for (int i = 0; i < 25; ++i) many.append(rule(QString("t%1").arg(i), "x"));
  const auto kept = normalizedReplacementEntries(many);
  ASSERT_EQ(kept.size(), 20);
  // The first twenty rules, t0 to t19, are kept and the remaining five are cut off.
  EXPECT_EQ(kept.last().replace, "t19");
}

TEST(ReplacementTest, TriggerValidity) {
  EXPECT_TRUE(isValidReplacementTrigger(QString("a")));
  // The ideographic space U+3000 is blank too.
  EXPECT_FALSE(isValidReplacementTrigger(QString(" \u3000")));
  EXPECT_TRUE(isValidReplacementTrigger(QString(64, 'a')));
  EXPECT_FALSE(isValidReplacementTrigger(QString(65, 'a')));
}

TEST(SelectEditContractTest, Limits) {
  using R = SelectEditContract::Rejection;
  // The instruction may have 500 scalars. Its trailing newlines count, in contrast to glossary
  // words: 499 letters and two newlines make 501 and are refused at the end of this test.
  EXPECT_EQ(SelectEditContract::validate(QString("sel"), QString(500, 'i')), std::nullopt);
  EXPECT_EQ(SelectEditContract::validate(QString("sel"), QString(501, 'i')), R::instructionTooLong);
  // The selection is too long as well, so this pins the order of the checks: an empty instruction
  // is reported first.
  EXPECT_EQ(SelectEditContract::validate(QString(20000, 's'), QString(" \n")), R::emptyInstruction);
  EXPECT_EQ(SelectEditContract::validate(QString(15000, 's'), QString("do")), std::nullopt);
  EXPECT_EQ(SelectEditContract::validate(QString(15001, 's'), QString("do")), R::selectionTooLong);
  // Every scalar counts here, trailing newlines included.
  EXPECT_EQ(SelectEditContract::validate(QString("s"), QString(499, 'i') + "\n\n"), R::instructionTooLong);
}

TEST(TruncationTest, HeadTailAndBlank) {
  // A missing text stays missing; a blank one is turned into no value as well, as shown below.
  EXPECT_EQ(truncatedScalars(std::nullopt, 3, false), std::nullopt);
  EXPECT_EQ(truncatedScalars(QString("abcdef"), 3, false), QString("abc"));
  // With true the end of the text is kept instead of the beginning.
  EXPECT_EQ(truncatedScalars(QString("abcdef"), 3, true), QString("def"));
  // Leading spaces are neither trimmed nor left out of the count.
  EXPECT_EQ(truncatedScalars(QString("  ab"), 4, false), QString("  ab"));
  EXPECT_EQ(truncatedScalars(QString("   "), 4, false), std::nullopt);
  // The cut falls between scalars, never inside a surrogate pair.
  EXPECT_EQ(truncatedScalars(QString::fromUcs4(U"a😀b"), 2, false), QString::fromUcs4(U"a😀"));
  // The last two scalars are three UTF-16 units here; counting units would split the emoji for a
  // head cut of two.
  EXPECT_EQ(truncatedScalars(QString::fromUcs4(U"a😀b"), 2, true), QString::fromUcs4(U"😀b"));
  // A negative limit acts like zero and gives an empty text, not the missing value that a blank
  // input gives.
  EXPECT_EQ(truncatedScalars(QString("abc"), -1, false), QString(""));
}

TEST(CaptureSizeTest, ScalesTheLongerSideDown) {
  // The longer side is brought to 1600, here by a factor of 0.5, and the other follows: 1800
  // becomes 900. Smaller sizes, as in the next line, are not enlarged.
  EXPECT_EQ(captureSize(3200, 1800), (CaptureSize{1600, 900}));
  EXPECT_EQ(captureSize(1000, 800), (CaptureSize{1000, 800}));
  // The factor 0.16 would take the height of 1 to zero, so it is raised to the minimum of 1.
  EXPECT_EQ(captureSize(10000, 1), (CaptureSize{1600, 1}));
  EXPECT_EQ(captureSize(1, 10000), (CaptureSize{1, 1600}));
  // 1600.9 is over the limit, so the height shrinks to about 9.99 and the fraction is cut off, not
  // rounded.
  EXPECT_EQ(captureSize(1600.9, 10), (CaptureSize{1600, 9}));
  // Values a broken window could report: never undefined, never zero.
  const double inf = std::numeric_limits<double>::infinity();
  // Not-a-number and zero both end up at the minimum of 1.
  EXPECT_EQ(captureSize(std::nan(""), 0), (CaptureSize{1, 1}));
  EXPECT_EQ(captureSize(-5, 20), (CaptureSize{1, 20}));
  // Plain arithmetic would scale by 1600/inf, which is 0, and inf times 0 is not a number; the
  // width must still come out at the limit.
  EXPECT_EQ(captureSize(inf, 900), (CaptureSize{1600, 1}));
  // Far outside the range of an integer, so scaling or clamping has to come before any conversion.
  EXPECT_EQ(captureSize(1e300, 1e300), (CaptureSize{1600, 1600}));
}

TEST(LastScalarTest, Scalars) {
  EXPECT_EQ(lastUnicodeScalar(QString("")), std::nullopt);
  EXPECT_EQ(lastUnicodeScalar(QString("ab。")), U'。');
  // The last UTF-16 unit is only half of the emoji; the whole scalar is expected.
  EXPECT_EQ(lastUnicodeScalar(QString::fromUcs4(U"a😀")), U'😀');
}

struct PhraseCase {
  const char* name;
  QString in;
  QString out;
};
void PrintTo(const PhraseCase& c, std::ostream* os) { *os << c.name; }
class WakePhraseTest : public testing::TestWithParam<PhraseCase> {};
TEST_P(WakePhraseTest, Normalises) { EXPECT_EQ(normalizedWakePhrase(GetParam().in), GetParam().out); }
// Width variants are unified, katakana becomes hiragana, and spaces, punctuation and symbols
// disappear, while letter case and the long-vowel mark stay. Half-width ｶ and its separate voicing
// mark join into one が. ヷ stays katakana, having no single hiragana counterpart, whereas ヴ becomes
// ゔ. A phrase of punctuation alone normalises to an empty text.
INSTANTIATE_TEST_SUITE_P(
    Table, WakePhraseTest,
    testing::Values(PhraseCase{"default_phrase", QString("ディクテーション"), QString("でぃくてーしょん")},
                    PhraseCase{"punctuation_and_space", QString(", !"), QString("")},
                    PhraseCase{"full_width_latin", QString("ＡＢ　１２"), QString("AB12")},
                    PhraseCase{"half_width_katakana", QString("ｶﾞｰ"), QString("がー")},
                    PhraseCase{"case_kept", QString("Hey Siri"), QString("HeySiri")},
                    PhraseCase{"symbols_dropped", QString("a+b=c$¥☆"), QString("abc")},
                    PhraseCase{"va_kept", QString("ヷヴ"), QString("ヷゔ")},
                    PhraseCase{"japanese_punctuation", QString("「はい」。"), QString("はい")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TutorialTest, StepOrderAndPages) {
  const QList<TutorialStep> all = allTutorialSteps();
  // Steps that share a page are passed together: from 3 the next index is 5, and from 5 it is 7.
  // At the end, 7 stays where it is, and indexes outside the list, -1 and 8, come back unchanged.
  EXPECT_EQ(tutorial::indexAfter(1, all), 2);
  EXPECT_EQ(tutorial::indexAfter(3, all), 5);
  EXPECT_EQ(tutorial::indexAfter(5, all), 7);
  EXPECT_EQ(tutorial::indexAfter(7, all), 7);
  EXPECT_EQ(tutorial::indexAfter(-1, all), -1);
  EXPECT_EQ(tutorial::indexAfter(8, all), 8);

  const auto pages = tutorial::pages(all);
  ASSERT_EQ(pages.size(), 4);
  EXPECT_EQ(pages[2], (QList<TutorialStep>{TutorialStep::editDemo, TutorialStep::editTry}));
  EXPECT_EQ(pages[3], (QList<TutorialStep>{TutorialStep::replaceDemo, TutorialStep::replaceTry}));
  // A try step without its demo before it is a page of its own.
  EXPECT_EQ(tutorial::pages({TutorialStep::pushToTalk, TutorialStep::editTry}).size(), 2);

  // Positions count from one: pages[2] is page 3 of 4.
  EXPECT_EQ(tutorial::pagePosition(TutorialStep::editTry, all), std::make_pair(3, 4));
  // The welcome step belongs to no page, so it has no position.
  EXPECT_EQ(tutorial::pagePosition(TutorialStep::welcome, all), std::nullopt);
  // Both steps are in this list, yet no position is given for one of them, so being listed is not
  // enough.
  const QList<TutorialStep> noEditDemo{TutorialStep::pushToTalk, TutorialStep::handsFree};
  EXPECT_EQ(tutorial::pagePosition(TutorialStep::pushToTalk, noEditDemo), std::nullopt);
}

TEST(BulletListTest, TwoBulletLinesMakeAList) {
  EXPECT_TRUE(looksLikeBulletList(QString("・一つ目\n・二つ目")));
  // The markers may differ between lines, and a line may be indented.
  EXPECT_TRUE(looksLikeBulletList(QString("- a\n  * b")));
  // A blank line between bullets does no harm, and an ideographic space counts as indentation.
  EXPECT_TRUE(looksLikeBulletList(QString("\u2022 a\n\n\u3000- b")));
  EXPECT_FALSE(looksLikeBulletList(QString("- only one")));
  // A dash in the middle of a line is not a bullet.
  EXPECT_FALSE(looksLikeBulletList(QString("a - b\nc - d")));
  // Hyphen and combining accent form one cluster, which is not a bullet even though its first
  // scalar is a hyphen.
  EXPECT_FALSE(looksLikeBulletList(QString("-") + QChar(0x301) + "a\n-" + QChar(0x301) + "b"));
}

TEST(TrimTest, UnicodeWhiteSpace) {
  // Ideographic space, line separator and no-break space are stripped at the ends like ordinary
  // blanks; the space between a and b stays.
  EXPECT_EQ(trimmedWhitespace(QString("\u3000\u2028 a b\u00A0\t\n")), "a b");
  EXPECT_EQ(trimmedWhitespace(QString("\u200Ba")), QString("\u200Ba"));  // zero-width space is not White_Space
}

}  // namespace
}  // namespace sorvane
