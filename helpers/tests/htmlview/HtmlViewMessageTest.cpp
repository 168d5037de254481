// The message window's command line, placement, page address and result file (on the real /tmp names; the tests
// share a resource lock with every other test that touches them).
#include "Common/HalvoCommon.h"
#include "Common/HandOverFile.h"
#include "HalvoHtmlView/AppDelegate.h"
#include "HalvoHtmlView/HalvoHtmlViewOutputFile.h"
#include "HalvoHtmlView/TextValue.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <gtest/gtest.h>

#include <cmath>

namespace halvo {
namespace {

// The first item is the program's own path, as in a real argument list, so the seven arguments
// start at index 1.
QStringList argumentsWith(const QString& position, const QString& animation, const QString& width,
                          const QString& height, const QString& title) {
  return {"/x/HalvoHtmlView", "m1", "http://127.0.0.1/msg", position, animation, width, height, title};
}

// Dropping the last item leaves the program's path and six arguments, one short of the minimum.
TEST(MessageArguments, FewerThanSevenArgumentsGiveNoMessage) {
  QStringList arguments = argumentsWith("center", "none", "400", "300", "1");
  arguments.removeLast();
  EXPECT_FALSE(AppDelegate::instantiateHalvoMessageElementFromArgs(arguments, QSizeF(1440, 900)));
  EXPECT_FALSE(AppDelegate::instantiateHalvoMessageElementFromArgs({"/x/HalvoHtmlView"}, QSizeF(1440, 900)));
}

// The sizes are read as leading numbers: the space before 400.5 is skipped, "px" is dropped, and
// "3e2" counts as 300.
TEST(MessageArguments, ElementTakesEachArgument) {
  const auto element = AppDelegate::instantiateHalvoMessageElementFromArgs(
      argumentsWith("rightTop", "fadeIn", " 400.5px", "3e2", "YES"), QSizeF(1440, 900));
  ASSERT_TRUE(element);
  EXPECT_EQ(element->messageId, "m1");
  EXPECT_EQ(element->source, "http://127.0.0.1/msg");
  EXPECT_EQ(element->potisionType, "rightTop");
  EXPECT_EQ(element->animation, HalvoMessageElement::kAnimationFadeIn);
  EXPECT_FLOAT_EQ(element->width, 400.5F);
  EXPECT_FLOAT_EQ(element->height, 300.0F);
  EXPECT_TRUE(element->hasWindowTitle);
}

// A different case or a trailing space is enough to miss. An unknown word still gives an element,
// only without the animation.
TEST(MessageArguments, AnimationIsFadeInOnlyForTheExactWord) {
  for (const char* text : {"FadeIn", "fadein", "none", "", "fadeIn "}) {
    const auto element = AppDelegate::instantiateHalvoMessageElementFromArgs(
        argumentsWith("center", text, "1", "1", "0"), QSizeF(1440, 900));
    ASSERT_TRUE(element);
    EXPECT_EQ(element->animation, HalvoMessageElement::kAnimationNone) << text;
  }
}

// The two corners are tied by qtY = 900 - 300 - y: leftTop has y 600 counted upwards, which is 0
// counted down from the top.
struct PlacementCase {
  const char* position;
  double x, y;        // bottom-left corner, y upwards
  int qtX, qtY;       // top-left corner on a screen at (0, 0), y downwards
};

class Placement : public testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, OnA1440By900ScreenWithA400By300Window) {
  const PlacementCase& c = GetParam();
  // The screen size passed here fixes the placement with y upwards; topLeftOn turns it into Qt's
  // coordinates later, for the screen it is given.
  const auto element = AppDelegate::instantiateHalvoMessageElementFromArgs(
      argumentsWith(c.position, "none", "400", "300", "0"), QSizeF(1440, 900));
  ASSERT_TRUE(element);
  EXPECT_DOUBLE_EQ(element->placement.x(), c.x);
  EXPECT_DOUBLE_EQ(element->placement.y(), c.y);
  EXPECT_EQ(element->topLeftOn(QRect(0, 0, 1440, 900)), QPoint(c.qtX, c.qtY));
  // A primary screen that does not start at the origin moves the window with it.
  EXPECT_EQ(element->topLeftOn(QRect(100, 50, 1440, 900)), QPoint(c.qtX + 100, c.qtY + 50));
}

// For the center, (1440 - 400) / 2 = 520 and (900 - 300) / 2 = 300. Position words are matched
// exactly: "RightTop" and "top" are unknown and fall back to the bottom-left corner, the same as
// leftBottom.
INSTANTIATE_TEST_SUITE_P(Positions, Placement,
                         testing::Values(PlacementCase{"center", 520, 300, 520, 300},
                                         PlacementCase{"leftTop", 0, 600, 0, 0},
                                         PlacementCase{"leftBottom", 0, 0, 0, 600},
                                         PlacementCase{"rightTop", 1040, 600, 1040, 0},
                                         PlacementCase{"rightBottom", 1040, 0, 1040, 600},
                                         PlacementCase{"RightTop", 0, 0, 0, 600},
                                         PlacementCase{"top", 0, 0, 0, 600}));

TEST(MessagePlacement, NoMainScreenCountsAsAScreenOfSizeZero) {
  const auto element = AppDelegate::instantiateHalvoMessageElementFromArgs(
      argumentsWith("rightTop", "none", "400", "300", "0"), QSizeF());
  ASSERT_TRUE(element);
  // A default QSizeF is -1 by -1, not zero. Used as it is, it would give -401 and -301; the
  // expected values are 0 - 400 and 0 - 300.
  EXPECT_EQ(element->placement, QPointF(-400, -300));
}

// The sizes come from free text, and converting an infinite, NaN or too large float to int is
// undefined in C++, so the limits have to be applied before the conversion. Negative and NaN sizes
// become 0, infinity the largest widget size.
TEST(MessagePlacement, SizesBeyondTheWidgetRangeAreClamped) {
  HalvoMessageElement element;
  element.width = -5;
  element.height = std::numeric_limits<float>::infinity();
  EXPECT_EQ(element.windowSize(), QSize(0, QWIDGETSIZE_MAX));
  element.width = std::nanf("");
  EXPECT_EQ(element.windowSize().width(), 0);
}

// Both readings start from the same text but are independent of each other: "YES" is true with the
// number 0, and ".5" is 0.5 yet false.
struct NumberCase {
  const char* text;
  double number;
  bool truth;
};

class TextReading : public testing::TestWithParam<NumberCase> {};

TEST_P(TextReading, LeadingNumberAndTruth) {
  const NumberCase& c = GetParam();
  EXPECT_DOUBLE_EQ(TextValue::leadingDouble(QString::fromUtf8(c.text)), c.number) << c.text;
  EXPECT_EQ(TextValue::boolValue(QStringView(QString::fromUtf8(c.text))), c.truth) << c.text;
}

// The number stops at the first character that does not fit: "1e" gives 1 because the exponent has
// no digits, and "0x1" gives 0. A number too large for a double gives 0, not infinity. For the
// truth, leading blanks, a sign and zeros are passed over, so "+007" is true through its 7, while
// "-0" and "000" are false.
INSTANTIATE_TEST_SUITE_P(Texts, TextReading,
                         testing::Values(NumberCase{"400", 400, true}, NumberCase{" \t400.5px", 400.5, true},
                                         NumberCase{"-2e2", -200, true}, NumberCase{".5", 0.5, false},
                                         NumberCase{"1e", 1, true}, NumberCase{"1e999", 0, true},
                                         NumberCase{"px", 0, false}, NumberCase{"", 0, false},
                                         NumberCase{"+007", 7, true}, NumberCase{"-0", 0, false},
                                         NumberCase{"000", 0, false}, NumberCase{"YES", 0, true},
                                         NumberCase{"y", 0, true}, NumberCase{" true", 0, true},
                                         NumberCase{"T", 0, true}, NumberCase{"no", 0, false},
                                         NumberCase{"false", 0, false}, NumberCase{"0x1", 0, false}));

// An address that already has a query is continued with "&", any other gets "?". Left unencoded,
// the "&" in the ID would begin a parameter of its own. Characters outside ASCII stay readable in
// the returned text.
TEST(PageAddress, MessageIdIsEncodedAndJoinedByTheRightSeparator) {
  EXPECT_EQ(AppDelegate::addMessageIdToSource("a b&c", "http://127.0.0.1/msg"), "http://127.0.0.1/msg?id=a%20b%26c");
  EXPECT_EQ(AppDelegate::addMessageIdToSource("a b&c", "http://127.0.0.1/msg?lang=ja"),
            "http://127.0.0.1/msg?lang=ja&id=a%20b%26c");
  EXPECT_EQ(AppDelegate::addMessageIdToSource(QString::fromUtf8("お知らせ1"), "http://h/"),
            QString::fromUtf8("http://h/?id=お知らせ1"));
}

// A resultCode of 3 is expected for text that does not hold a JSON object.
struct ParseCase {
  const char* text;
  int resultCode;
  bool noReviewCheck;
};

class ResultText : public testing::TestWithParam<ParseCase> {};

TEST_P(ResultText, Parses) {
  const ParseCase& c = GetParam();
  const HalvoHtmlViewResult result = HalvoHtmlViewOutputFile::parseJson(QString::fromUtf8(c.text));
  EXPECT_EQ(result.resultCode, c.resultCode) << c.text;
  EXPECT_EQ(result.noReviewCheck, c.noReviewCheck) << c.text;
}

// Within an object the reading is lenient: numbers and booleans count like their text forms, and a
// missing or unusable code gives 0. A code too large for an int stops at 2147483647 instead of
// wrapping round. Broken JSON, null, an array or a bare string give 3, which keeps "no answer"
// apart from the answer 0.
INSTANTIATE_TEST_SUITE_P(
    Texts, ResultText,
    testing::Values(ParseCase{R"({"HalvoHtmlViewResultCode": "1"})", 1, false},
                    ParseCase{R"({"HalvoHtmlViewResultCode": "0", "NoReviewCheck": "1"})", 0, true},
                    ParseCase{R"({"HalvoHtmlViewResultCode": 1, "NoReviewCheck": true})", 1, true},
                    ParseCase{R"({})", 0, false}, ParseCase{R"({"HalvoHtmlViewResultCode": [3]})", 0, false},
                    ParseCase{R"({"HalvoHtmlViewResultCode": "99999999999"})", 2147483647, false},
                    ParseCase{"null", 3, false}, ParseCase{"", 3, false}, ParseCase{"[0]", 3, false},
                    ParseCase{"\"0\"", 3, false}, ParseCase{"{\"HalvoHtmlViewResultCode\": ", 3, false}));

// The files have fixed names outside the test's control, so they are cleared on both sides:
// before, against leftovers, and after, so that other tests do not find an answer here.
class ResultFile : public testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  // Removing a file that is not there has to count as success, since SetUp normally finds nothing
  // to delete.
  static void clear() {
    ASSERT_TRUE(HandOverFile::remove(HalvoHtmlViewOutputFile::kOutputFilePath));
    ASSERT_TRUE(HandOverFile::remove(HalvoHtmlViewOutputFile::kErrorFilePath));
  }
  // Writes the bytes as they are, for contents that saving a result would not produce.
  static void plant(const QByteArray& bytes) {
    ASSERT_TRUE(HandOverFile::write(HalvoHtmlViewOutputFile::kOutputFilePath, bytes));
  }
};

TEST_F(ResultFile, WrittenResultReadsBackAsTextValues) {
  ASSERT_TRUE(HalvoHtmlViewOutputFile::saveHtmlViewResultFile(1, true));
  QFile file(HalvoHtmlViewOutputFile::kOutputFilePath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QJsonObject written = QJsonDocument::fromJson(file.readAll()).object();
  // Compared as raw JSON first: both values must be text, a difference the loader's own reading
  // would not show.
  EXPECT_EQ(written, (QJsonObject{{"HalvoHtmlViewResultCode", "1"}, {"NoReviewCheck", "1"}}));

  // Loaded three times to show the flag's effect: false leaves the file for the next load, true
  // deletes it after reading, and the last load finds nothing and gives 3.
  EXPECT_EQ(HalvoHtmlViewOutputFile::loadHtmlViewResultFileAndDelete(false), (HalvoHtmlViewResult{1, true}));
  EXPECT_TRUE(QFile::exists(HalvoHtmlViewOutputFile::kOutputFilePath));
  EXPECT_EQ(HalvoHtmlViewOutputFile::loadHtmlViewResultFileAndDelete(true), (HalvoHtmlViewResult{1, true}));
  EXPECT_FALSE(QFile::exists(HalvoHtmlViewOutputFile::kOutputFilePath));
  EXPECT_EQ(HalvoHtmlViewOutputFile::loadHtmlViewResultFileAndDelete(false).resultCode, 3);
}

TEST_F(ResultFile, GateRefusesUntilAValidResultExistsAndLeavesTheFile) {
  EXPECT_FALSE(AppDelegate::applicationShouldTerminate());
  // An existing file is not enough. The last of these is not valid UTF-8, and an empty file is
  // refused just like a missing one.
  for (const QByteArray& invalid : {QByteArray("null"), QByteArray(""), QByteArray("[1]"), QByteArray("\xff{")}) {
    plant(invalid);
    EXPECT_FALSE(AppDelegate::applicationShouldTerminate()) << invalid.toStdString();
  }
  // 0 without the tick is a full answer and has to open the gate, although both values are zero.
  ASSERT_TRUE(HalvoHtmlViewOutputFile::saveHtmlViewResultFile(0, false));
  EXPECT_TRUE(AppDelegate::applicationShouldTerminate());
  // Asked twice because the gate must not use up the file, which the caller still has to read
  // after the program has ended.
  EXPECT_TRUE(AppDelegate::applicationShouldTerminate());
  EXPECT_TRUE(QFile::exists(HalvoHtmlViewOutputFile::kOutputFilePath));
}

TEST_F(ResultFile, ErrorFileIsReadOnceThenGone) {
  // Text outside ASCII shows that writing and reading use the same encoding.
  ASSERT_TRUE(HalvoHtmlViewOutputFile::saveErrorFile(QString::fromUtf8("ダウンロード失敗")));
  auto text = HalvoHtmlViewOutputFile::loadErrorFileAndDelete();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, QString::fromUtf8("ダウンロード失敗"));
  text = HalvoHtmlViewOutputFile::loadErrorFileAndDelete();
  // A missing error file gives empty text, not an empty optional, so callers have to test the text
  // itself to learn whether there was an error.
  ASSERT_TRUE(text);
  EXPECT_TRUE(text->isEmpty());
}

}  // namespace
}  // namespace halvo
