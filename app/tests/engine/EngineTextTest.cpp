// Text rules of the local engine: word cleaning, the reply trim, how piece texts are joined.
#include "src/engine/EngineText.h"

#include <gtest/gtest.h>

namespace sorvane::engine {
namespace {

TEST(EngineText, WordCleaning) {
  struct Case {
    QStringList in;
    QStringList out;
  };
  const Case cases[] = {
      {{QString::fromUtf8("「ソルヴァン」。")}, {QString::fromUtf8("ソルヴァン")}},  // brackets and full stop go
      {{QString::fromUtf8("、。！？「」『』・")}, {}},                            // only cleaning characters: dropped
      {{"don't", "e.g."}, {"don't", "e.g"}},                                       // inside a word, punctuation stays
      {{" \t\"quoted\"\n", "`tick`", "'x'"}, {"quoted", "tick", "x"}},
      {{"b", "a", "b", ""}, {"b", "a", "b"}},                                      // order and duplicates stay
      {{QString::fromUtf8("\u3000word\u00A0")}, {"word"}},                         // Unicode spaces
      {{"-dash-", "(paren)"}, {"-dash-", "(paren)"}},                              // not in the set
  };
  for (const Case& c : cases) EXPECT_EQ(cleanedCustomWords(c.in), c.out) << c.in.join('|').toStdString();
}

TEST(EngineText, ReplyTrimAndLocalResult) {
  EXPECT_EQ(trimmedWhitespaceAndNewlines(u"\u0085 hello world \u2003\r\n"), "hello world");
  EXPECT_EQ(trimmedWhitespaceAndNewlines(u" \t\n"), "");
  // U+200B is not white space: it stays.
  EXPECT_EQ(trimmedWhitespaceAndNewlines(u"\u200Bx"), QString::fromUtf16(u"\u200Bx"));

  const RecognitionResult r = localResult(QString::fromUtf8("  h\u00E9llo \U0001F600\n"), 42);
  EXPECT_EQ(r.text, QString::fromUtf8("h\u00E9llo \U0001F600"));
  EXPECT_EQ(r.processingTimeMs, 42u);
  EXPECT_EQ(r.engineScalarCount, 7);  // the emoji is one scalar
  EXPECT_FALSE(r.sttLatencyMs);
  EXPECT_FALSE(r.llmCorrection);
}

TEST(EngineText, PieceTextsJoinLikeEngineSegments) {
  struct Case {
    QStringList pieces;
    QString joined;
  };
  const Case cases[] = {
      {{"one two", "three"}, "one two three"},
      {{"one", "", "two"}, "one two"},        // an empty piece adds nothing
      {{"", "one"}, "one"},
      {{"one ", "two"}, "one two"},           // white space already there: no second space
      {{"one", "\ntwo"}, "one\ntwo"},
  };
  for (const Case& c : cases) {
    QString joined;
    for (const QString& p : c.pieces) appendSegmentText(joined, p);
    EXPECT_EQ(joined, c.joined);
  }
}

}  // namespace
}  // namespace sorvane::engine
