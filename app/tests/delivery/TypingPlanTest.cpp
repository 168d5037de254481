// Which units of a text become key presses, and where typed chunks end.

#include "src/delivery/TypingPlan.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace sorvane::delivery {
namespace {

struct FilterCase {
  const char* name;
  QString input;
  QString typed;
};

class TypingFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(TypingFilterTest, KeepsPrintableTextLineFeedsAndTabsOnly) {
  EXPECT_EQ(TypingPlan::typeable(GetParam().input), GetParam().typed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TypingFilterTest,
    ::testing::Values(
        FilterCase{"plain", QStringLiteral("naïve かな 漢字 🎉 ok"), QStringLiteral("naïve かな 漢字 🎉 ok")},
        FilterCase{"lineFeedAndTab", QStringLiteral("a\nb\tc"), QStringLiteral("a\nb\tc")},
        // Escape sequences, carriage return, backspace and delete would steer the target; C1 controls too.
        FilterCase{"controls", QStringLiteral("a\x1b[2J\rb\x08\x7f") + QChar(0x9b) + QStringLiteral("c"),
                   QStringLiteral("a[2Jbc")},
        FilterCase{"loneSurrogates", QStringLiteral("x") + QChar(0xd83c) + QStringLiteral("y") + QChar(0xdf89),
                   QStringLiteral("xy")},
        FilterCase{"nonCharacters", QStringLiteral("a") + QChar(0xfffe) + QChar(0xffff) + QStringLiteral("b"),
                   QStringLiteral("ab")},
        // Joiners hold emoji sequences and scripts together.
        FilterCase{"joinersStay", QString::fromUtf8("👩\u200d💻"), QString::fromUtf8("👩\u200d💻")}),
    [](const auto& info) { return std::string(info.param.name); });

QStringList texts(const std::vector<TypingChunk>& chunks) {
  QStringList out;
  for (const TypingChunk& c : chunks) out << c.text;
  return out;
}

TEST(TypingChunksTest, CutsEveryTwentyUnits) {
  EXPECT_TRUE(TypingPlan::chunks(QString()).empty());
  const QString twenty(20, QLatin1Char('a'));
  EXPECT_EQ(texts(TypingPlan::chunks(twenty)), QStringList{twenty});
  const auto two = TypingPlan::chunks(twenty + QStringLiteral("b"));
  EXPECT_EQ(texts(two), (QStringList{twenty, QStringLiteral("b")}));
  EXPECT_EQ(two[1].offset, 20);
}

TEST(TypingChunksTest, ASurrogatePairOnTheBoundaryGoesWholeIntoTheNextChunk) {
  const QString party = QString::fromUtf8("🎉");  // two UTF-16 units
  const QString nineteen(19, QLatin1Char('a'));
  const auto chunks = TypingPlan::chunks(nineteen + party + QStringLiteral("b"));
  EXPECT_EQ(texts(chunks), (QStringList{nineteen, party + QStringLiteral("b")}));
  EXPECT_EQ(chunks[1].offset, 19);

  // A pair that ends exactly on the boundary stays in its chunk.
  const QString eighteen(18, QLatin1Char('a'));
  EXPECT_EQ(texts(TypingPlan::chunks(eighteen + party + QStringLiteral("b"))),
            (QStringList{eighteen + party, QStringLiteral("b")}));

  // Only pairs: every chunk holds whole characters.
  QString emoji;
  for (int i = 0; i < 15; ++i) emoji += party;
  for (const QString& chunk : texts(TypingPlan::chunks(emoji))) {
    EXPECT_EQ(chunk.size() % 2, 0);
    EXPECT_LE(chunk.size(), 20);
  }
}

}  // namespace
}  // namespace sorvane::delivery
