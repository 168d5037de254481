// The condition library: grammar, composite and leaf conditions, version comparison, and the handling of hostile
// downloaded input (plist keys, model patterns, plist paths, XML with a DTD). Leaf readings come from a fake
// SystemInfo except in the tests of this machine's own readings and of the bundle tool.

#include "kexcondition/APPVersionCondition.h"
#include "kexcondition/KexConditionConstants.h"
#include "kexcondition/KexConditionManager.h"
#include "kexcondition/LinuxSystemInfo.h"
#include "kexcondition/MemoryCondition.h"
#include "kexcondition/ModelCondition.h"
#include "kexcondition/OSVersionCondition.h"
#include "kexcondition/PlistCondition.h"
#include "kexcondition/PlistFile.h"
#include "kexcondition/PropertyPath.h"
#include "kexcondition/UlStringUtil.h"
#include "kexcondition/VersionCompare.h"

#include "HalvoLog/HalvoLog.h"
#include "HalvoLog/LogDispatcher.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <plist/plist.h>
#include <sys/stat.h>

#include <memory>
#include <mutex>
#include <optional>

using namespace halvo;

namespace {

// Follows conditions from fragment text to result: check() builds a manager over this fake system
// and reduces its answer to an error code and a boolean. The fake's fields are plain values that a
// test may change between checks, so one object serves many cases. The debug overrides of version
// and memory are static and outlast a test, which is why each test that sets one clears it with a
// null string. Later tests read real plist files, planted or real system files, and finally run a
// probe program copied into an application bundle.
class FakeSystemInfo final : public SystemInfo {
 public:
  QString bundlePath = QStringLiteral("/opt/Maker.app/Contents/Resources");
  QString appVersion = QStringLiteral("1.2.3");
  QString os = QStringLiteral("12.4.0");
  // The 64-bit type is needed before multiplying: 8192 * 1048576 is 2^33 and would overflow an
  // int.
  std::optional<uint64_t> memory = uint64_t{8192} * 1048576;
  std::optional<QString> modelText = QStringLiteral("Model 20A");
  // Mutable because model() is const; the count lets a test prove that a condition was not
  // evaluated.
  mutable int modelReads = 0;
  // Keeps the path last asked about, so a test can see what the condition made of bundlePath.
  mutable QString askedAppPath;

  QString mainBundlePath() const override { return bundlePath; }
  QString shortVersionOfApplication(const QString& appPath) const override {
    askedAppPath = appPath;
    return appVersion;
  }
  QString osVersion() const override { return os; }
  std::optional<uint64_t> memoryBytes() const override { return memory; }
  std::optional<QString> model() const override {
    ++modelReads;
    return modelText;
  }
};

// 0 = no error.
struct Outcome {
  int64_t code = 0;
  bool result = false;
};

// Evaluates one fragment with a new manager and checks the domain of any error on the way. After
// an error the result is always false, so a test that expects a failure has to look at the code
// and not at the result.
Outcome check(const QString& fragment, const SystemInfo& info, const QVariantMap& args = {}) {
  KexConditionManager manager(args, info);
  bool result = false;
  if (const auto e = manager.checkCondition(fragment, &result)) {
    EXPECT_EQ(e->domain(), KexConditionErrorDomain);
    return {e->code(), false};
  }
  return {0, result};
}

// Reads a list of test inputs, one per line. Blank lines and lines starting with # are left out,
// so an input cannot begin with that sign. A file that cannot be opened fails the test and gives
// an empty list.
QStringList dataLines(const QString& name) {
  QFile f(QStringLiteral(KEXCONDITION_TEST_DATA "/") + name);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
  QStringList lines;
  for (const QString& line : QString::fromUtf8(f.readAll()).split(u'\n')) {
    if (!line.isEmpty() && !line.startsWith(u'#')) lines << line;
  }
  return lines;
}

}  // namespace

// --- version comparison -------------------------------------------------------------------------------------------

TEST(VersionCompare, ComparesElementByElementAfterCleanUp) {
  // Elements compare as numbers, so 1.10 is above 1.9, and missing or empty ones count as 0, so
  // 1..2 equals 1.0.2. Letters are dropped first, which makes ver2.1 equal to 2.1. A leading minus
  // gives a negative number, but 1-2 still equals 1. A number too large for an int is held at
  // 2147483647, hence the equal pair with 99999999999.
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of a - b
  } cases[] = {
      {"1.10", "1.9", 1},     {"1.0", "1.0.0", 0},       {"1..2", "1.0.2", 0},     {"ver2.1", "2.1", 0},
      {"2.1-beta", "2.1", 0}, {"", "0", 0},              {"", "0.0.1", -1},        {"-3", "0", -1},
      {"1-2", "1", 0},        {"10.15", "10.15.0", 0},   {"14.0.1", "14", 1},      {"10.14.6", "10.15", -1},
      {"99999999999", "2147483647", 0},                  {"2.0", "1.99.99", 1},   {"v", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    // The function answers only whether the first version is strictly greater. Asking both ways
    // tells all three orders apart: equal versions give false twice.
    EXPECT_EQ(VersionCompare::compareVersionSource(c.a, c.b), c.order > 0);
    EXPECT_EQ(VersionCompare::compareVersionSource(c.b, c.a), c.order < 0);
  }
}

TEST(VersionCompare, CleanUpKeepsDigitsDotsAndMinus) {
  // Only ASCII digits stay; the Arabic-Indic digit goes with the letters, the space and the
  // brackets.
  EXPECT_EQ(UlStringUtil::removeUnknownCahrs(QStringLiteral("ver2.1-beta (٣)")), QStringLiteral("2.1-"));
  EXPECT_EQ(UlStringUtil::removeUnknownCahrs(QString()), QString());
  // The second argument is the number of zeros to append, not the length to reach: one element and
  // 2 give three elements.
  EXPECT_EQ(VersionCompare::addForArray({"1"}, 2), QStringList({"1", "0", "0"}));
  EXPECT_EQ(VersionCompare::replaceEmptyForArray({"", "2", ""}), QStringList({"0", "2", "0"}));
}

// --- grammar and composites ---------------------------------------------------------------------------------------

TEST(Grammar, FragmentsGiveResultsOrErrors) {
  FakeSystemInfo info;
  // count holds a number and not text, so the row comparing it with '3' is false even though the
  // digits agree.
  const QVariantMap args{{"channel", "beta"}, {"count", 3}};
  const char* yes = R"(<variableValue key="channel" value="beta"/>)";
  const char* no = R"(<variableValue key="channel" value="stable"/>)";
  // With nothing to evaluate the answer is true: empty text, a comment, an unknown element, or a
  // known one in the wrong case such as And. Two conditions side by side at the top are code 1.
  // Inside a composite the rules are stricter: an unknown child, too few children, or two under
  // not are code 2. Text and comments between children are skipped. The fragment is wrapped in a
  // root element before parsing, so </root><root> would make two roots and is refused as
  // malformed.
  struct Case {
    QString fragment;
    int64_t code;
    bool result;
  } cases[] = {
      {"", 0, true},
      {"  \n\t ", 0, true},
      {"<unknown a='1'/>", 0, true},
      {"<!-- only a comment -->", 0, true},
      {yes, 0, true},
      {no, 0, false},
      {QString(yes) + no, 1, false},
      {QString("<and>") + yes + no + "</and>", 0, false},
      {QString("<and>") + yes + yes + "</and>", 0, true},
      {QString("<or>") + no + yes + "</or>", 0, true},
      {QString("<or>") + no + no + "</or>", 0, false},
      {QString("<not><or>") + no + no + "</or></not>", 0, true},
      {QString("<not>") + yes + "</not>", 0, false},
      {QString("<root>") + no + "</root>", 0, true},
      {QString("<and>") + yes + "<unknown/></and>", 2, false},
      {QString("<or>") + yes + "</or>", 2, false},
      {"<and></and>", 2, false},
      {QString("<not>") + yes + yes + "</not>", 2, false},
      {"<not/>", 2, false},
      {QString("<and>") + yes + "<variableValue key='channel'/></and>", 2, false},
      {QString("<and><variableValue value='beta'/>") + yes + "</and>", 2, false},
      {QString("<And>") + no + "</And>", 0, true},
      {QString("<and>text") + yes + "<!--c-->" + yes + "</and>", 0, true},
      {"<variableValue key='count' value='3'/>", 0, false},
      {"<variableValue key='missing' value='x'/>", 0, false},
      {"<variableValue Key='channel' value='beta'/>", 2, false},
      {"<variableValue key='channel' value='beta' extra='1'><child/></variableValue>", 0, true},
      {"<and>", 2, false},
      {"</root><root>", 2, false},
      {"<a>&undefined;</a>", 2, false},
      {"<a>&amp;&#65;</a>", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment.toStdString());
    const Outcome o = check(c.fragment, info, args);
    EXPECT_EQ(o.code, c.code);
    // An error carries no meaningful result, so the result is compared only for code 0.
    if (c.code == 0) {
      EXPECT_EQ(o.result, c.result);
    }
  }
}

TEST(Grammar, FailureLeavesTheResultAndMissingSlotIsCodeOne) {
  FakeSystemInfo info;
  KexConditionManager manager({}, info);
  // Starts as true because a failing check that wrote false into the slot would otherwise go
  // unnoticed.
  bool result = true;
  const auto error = manager.checkCondition(QStringLiteral("<and><memory/></and>"), &result);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), 2);
  EXPECT_EQ(error->userInfo().value(KexConditionErrorMessageKey).toString(),
            QStringLiteral("KexConditionErrorInvalidData"));
  EXPECT_TRUE(result);
  // A valid fragment without a place for the result is a caller's error, code 1, as opposed to
  // code 2 for bad data.
  const auto missing = manager.checkCondition(QStringLiteral("<memory minValue='1'/>"), nullptr);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->code(), 1);
  EXPECT_EQ(missing->userInfo().value(KexConditionErrorMessageKey).toString(),
            QStringLiteral("KexConditionErrorInvalidParameter"));
}

TEST(Grammar, EvaluationStopsEarly) {
  FakeSystemInfo info;
  const QVariantMap args{{"a", "1"}};
  // The model condition counts its readings on the shared fake. Or stops at the first true child
  // and and at the first false one, so the count stays 0 until the third line, where the model
  // decides the result.
  EXPECT_TRUE(check(R"(<or><variableValue key="a" value="1"/><model regValue="."/></or>)", info, args).result);
  EXPECT_EQ(info.modelReads, 0);
  EXPECT_FALSE(check(R"(<and><variableValue key="a" value="2"/><model regValue="."/></and>)", info, args).result);
  EXPECT_EQ(info.modelReads, 0);
  EXPECT_TRUE(check(R"(<and><variableValue key="a" value="1"/><model regValue="."/></and>)", info, args).result);
  EXPECT_EQ(info.modelReads, 1);
}

TEST(Grammar, DtdsAndDeepNestingAreRefused) {
  FakeSystemInfo info;
  // A document type declaration cannot appear inside the wrapper; entities are never defined or fetched.
  EXPECT_EQ(check(R"(<!DOCTYPE r [<!ENTITY x "y">]><variableValue key="k" value="&x;"/>)", info).code, 2);
  EXPECT_EQ(check(R"(<!DOCTYPE r SYSTEM "file:///etc/passwd"><r/>)", info).code, 2);
  QString deep;
  // 400 levels are refused and the 100 levels below are accepted, so the depth limit lies
  // somewhere between and ordinary nesting has room.
  for (int i = 0; i < 400; ++i) deep += QStringLiteral("<not>");
  deep += QStringLiteral("<memory minValue='1'/>");
  for (int i = 0; i < 400; ++i) deep += QStringLiteral("</not>");
  EXPECT_EQ(check(deep, info).code, 2);
  QString nested = QStringLiteral("<memory minValue='1'/>");
  // Wraps from the inside outwards. The innermost condition is true, as the fake has 8192 MB.
  for (int i = 0; i < 100; ++i) nested = QStringLiteral("<not>") + nested + QStringLiteral("</not>");
  EXPECT_EQ(check(nested, info).code, 0);
  EXPECT_TRUE(check(nested, info).result);  // an even number of negations
}

TEST(Grammar, NameClassMapHoldsTheNineKinds) {
  const auto& map = KexConditionManager::nameClassMap();
  EXPECT_EQ(map.size(), 9u);
  // Compares addresses: each call must return the same map and not build a new one.
  EXPECT_EQ(&map, &KexConditionManager::nameClassMap());
  // The fragment has to come through unchanged even when it holds something that looks like a
  // format placeholder.
  EXPECT_EQ(KexConditionManager::formatRootXml(QStringLiteral("<a>%1$@</a>")),
            QStringLiteral("<root><a>%1$@</a></root>"));
}

// --- leaf kinds ---------------------------------------------------------------------------------------------------

TEST(Leaves, MissingAttributesFailWithCodeTwo) {
  FakeSystemInfo info;
  // An empty minVersion counts as missing, and maxVersion means nothing to memory, whose bounds
  // are minValue and maxValue. The plist kind needs path, key and value, so each of its rows
  // leaves out one.
  for (const char* fragment : {"<appVersion/>", "<osVersion minVersion=''/>", "<memory maxVersion='1'/>",
                               "<model/>", "<plist key='a' value='b'/>", "<plist path='/x' value='b'/>",
                               "<plist path='/x' key='a'/>", "<variableValue value='b'/>"}) {
    SCOPED_TRACE(fragment);
    EXPECT_EQ(check(fragment, info).code, 2);
  }
}

TEST(Leaves, VersionRangesAreInclusive) {
  FakeSystemInfo info;
  struct Case {
    const char* version;
    // Missing parts count as zero, so 10.15.0 equals the lower bound and is inside, while 14.0.1
    // is above the upper bound 14 and is outside.
    bool inside;
  } cases[] = {{"10.15.0", true}, {"14.0.0", true}, {"14.0.1", false}, {"10.14.6", false}, {"12", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    info.os = c.version;
    info.appVersion = c.version;
    EXPECT_EQ(check("<osVersion minVersion='10.15' maxVersion='14'/>", info).result, c.inside);
    EXPECT_EQ(check("<appVersion minVersion='10.15' maxVersion='14'/>", info).result, c.inside);
  }
  // The condition cuts the main bundle path back to the application folder before asking for its
  // version.
  EXPECT_EQ(info.askedAppPath, QStringLiteral("/opt/Maker.app"));
  // With one bound given the other side is open: 9 is below a maximum of 10, and it fails a
  // minimum of 10.
  info.os = "9";
  EXPECT_TRUE(check("<osVersion maxVersion='10'/>", info).result);
  EXPECT_FALSE(check("<osVersion minVersion='10'/>", info).result);
}

TEST(Leaves, ApplicationVersionNeedsAnApplicationBundle) {
  FakeSystemInfo info;
  info.appVersion = "1.0";
  // The override is above the fake's 1.0, so a true result can only come from the override.
  APPVersionCondition::___debug_SetAPPVersion(QStringLiteral("2.0"));
  EXPECT_TRUE(check("<appVersion minVersion='2.0'/>", info).result);
  info.bundlePath = "/opt/Maker.app";  // the bundle itself: no ".app/" in its path
  EXPECT_FALSE(check("<appVersion minVersion='2.0'/>", info).result);
  // Without an application folder in the path the condition is false, even though the override
  // would satisfy it.
  info.bundlePath = "/usr/bin";
  EXPECT_FALSE(check("<appVersion minVersion='2.0'/>", info).result);
  // A null string removes the override; the fake's 1.0 counts again and fails the minimum of 2.0.
  APPVersionCondition::___debug_SetAPPVersion(QString());
  info.bundlePath = "/opt/Maker.app/Contents/Resources";
  EXPECT_FALSE(check("<appVersion minVersion='2.0'/>", info).result);
}

TEST(Leaves, OverridesReplaceTheMeasuredValues) {
  FakeSystemInfo info;
  OSVersionCondition::___debug_SetOSVersion(QStringLiteral("15.1"));
  EXPECT_TRUE(check("<osVersion minVersion='15'/>", info).result);
  OSVersionCondition::___debug_SetOSVersion(QString());
  EXPECT_FALSE(check("<osVersion minVersion='15'/>", info).result);
  // The override is text in megabytes, the unit of the bounds, whereas SystemInfo reports bytes.
  MemoryCondition::___debug_SetMemory(QStringLiteral("100"));
  EXPECT_TRUE(check("<memory maxValue='100'/>", info).result);
  // Back to the fake's 8192 MB, which is over the maximum of 100.
  MemoryCondition::___debug_SetMemory(QString());
  EXPECT_FALSE(check("<memory maxValue='100'/>", info).result);
}

TEST(Leaves, MemoryBoundsInMegabytes) {
  FakeSystemInfo info;
  // Bytes are rounded down to whole megabytes before comparing. One byte less than 8192 MB counts
  // as 8191 and fails the minimum, while 1048575 bytes more still count as 8192 and pass the
  // maximum. An unknown size counts as 0, so it passes a maximum of 0 and fails a minimum of 1.
  // The last row shows that letters after the number are not an error.
  struct Case {
    std::optional<uint64_t> bytes;
    const char* fragment;
    bool result;
  } cases[] = {
      {uint64_t{8192} * 1048576, "<memory minValue='8192'/>", true},
      {uint64_t{8192} * 1048576 - 1, "<memory minValue='8192'/>", false},
      {uint64_t{8192} * 1048576 + 1048575, "<memory maxValue='8192'/>", true},
      {uint64_t{8193} * 1048576, "<memory maxValue='8192'/>", false},
      {uint64_t{4096} * 1048576, "<memory minValue='1024' maxValue='4096'/>", true},
      {std::nullopt, "<memory maxValue='0'/>", true},
      {std::nullopt, "<memory minValue='1'/>", false},
      {uint64_t{1} << 40, "<memory minValue='8GB'/>", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    info.memory = c.bytes;
    EXPECT_EQ(check(c.fragment, info).result, c.result);
  }
}

TEST(Leaves, ModelPatterns) {
  FakeSystemInfo info;
  info.modelText = QStringLiteral("MacBookPro18,3");
  // The pattern is searched for and need not cover the whole text: ^MacBook matches although
  // Pro18,3 follows. Case matters, as the ^macbook line shows.
  EXPECT_TRUE(check("<model regValue='^MacBook'/>", info).result);
  EXPECT_TRUE(check("<model regValue='Pro\\d+,3$'/>", info).result);
  EXPECT_FALSE(check("<model regValue='^iMac'/>", info).result);
  EXPECT_FALSE(check("<model regValue='^macbook'/>", info).result);
  // With no model known even a pattern that matches the empty text gives false.
  info.modelText = std::nullopt;
  EXPECT_FALSE(check("<model regValue='.*'/>", info).result);
}

TEST(Leaves, HostileModelPatternsEndWithoutMatch) {
  ModelCondition condition(SystemInfo::standard());
  // A long run of one letter with a mismatch after it is the classic trigger for exponential
  // backtracking in nested repeats. The test would hang if matching had no bound.
  const QString subject = QStringLiteral("Model ") + QString(40, u'a') + QStringLiteral("!");
  for (const QString& line : dataLines(QStringLiteral("hostile-patterns.txt"))) {
    const QStringList parts = line.split(u'\t');
    // The pattern and the expected outcome are separated by a tab; this must stop the test before
    // parts[1] is read from a malformed line.
    ASSERT_EQ(parts.size(), 2) << line.toStdString();
    SCOPED_TRACE(parts[0].toStdString());
    // The pattern is set directly and not through a fragment, so characters special to XML need no
    // escaping.
    condition.regValue = parts[0];
    EXPECT_EQ(condition.regularExpression(subject), parts[1] == u"match");
  }
}

// Refusals of hostile input are information, which the default level mask hides, and the input in them is cut.
TEST(Leaves, HostileInputIsLoggedAsInformationAndCut) {
  // Collects messages in memory. The lock is there because a sink may be called from another
  // thread than the test's, and the reading side below takes it too.
  struct Recorder : LogSink {
    std::mutex mutex;
    std::vector<LogMessage> messages;
    void writeLine(const LogMessage& message, const QString&) override {
      std::lock_guard lock(mutex);
      messages.push_back(message);
    }
  };
  const auto recorder = std::make_shared<Recorder>();
  LogDispatcher::shared().addSink(recorder);
  const int32_t level = ddLogLevel.load();
  // Opens the mask for the lower levels so that the refusals reach the recorder; the old mask is
  // put back after the flush so that later tests are unaffected.
  ddLogLevel.store(31);
  // Far longer than the 400 characters allowed below, so a message that quoted its input whole
  // would fail.
  const QString huge(5000, u'q');
  FakeSystemInfo info;
  check(QStringLiteral("<plist path='/nonexistent/%1' key='a;%1' value='x'/>").arg(huge), info);
  check(QStringLiteral("<model regValue='(%1'/>").arg(huge), info);
  check(QStringLiteral("<and><osVersion minVersion='%1'/>").arg(huge), info);  // not well-formed
  check(QStringLiteral("<or><osVersion minVersion='1'/></or>"), info);           // one child only
  // Waits for queued messages. Removing the sink first could lose some of them and leave the
  // checks below with nothing to look at.
  LogDispatcher::shared().flush();
  ddLogLevel.store(level);
  LogDispatcher::shared().removeSink(recorder);

  std::lock_guard lock(recorder->mutex);
  ASSERT_FALSE(recorder->messages.empty());
  bool sawKey = false;
  for (const LogMessage& m : recorder->messages) {
    SCOPED_TRACE(m.message.left(80).toStdString());
    // A larger flag means a less severe message, so this demands something below warning.
    EXPECT_GT(m.flag, kLogFlagWarning) << "written at error or warning level";
    EXPECT_LE(m.message.size(), 400);
    // Without this the loop could pass on other messages alone, with the refused key never logged.
    sawKey = sawKey || m.message.startsWith(QStringLiteral("Refused plist key"));
  }
  EXPECT_TRUE(sawKey);
}

TEST(Leaves, VariableValueNeedsTextEqualToTheValue) {
  FakeSystemInfo info;
  // n is the number 1, not text, so comparing it with '1' is false: values are not converted
  // before the comparison.
  const QVariantMap args{{"k", "v"}, {"n", 1}, {"empty", ""}};
  EXPECT_TRUE(check("<variableValue key='k' value='v'/>", info, args).result);
  EXPECT_FALSE(check("<variableValue key='k' value='V'/>", info, args).result);
  EXPECT_FALSE(check("<variableValue key='n' value='1'/>", info, args).result);
  EXPECT_FALSE(check("<variableValue key='absent' value='v'/>", info, args).result);
}

// --- plist values -------------------------------------------------------------------------------------------------

namespace {

// One value of each type that the text conversion treats differently. 1e21 is where JavaScript
// changes to exponent notation, and the key with a space can be reached only in brackets.
const char* kFixturePlist = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>flag</key><true/>
  <key>off</key><false/>
  <key>when</key><date>2024-05-06T07:08:09Z</date>
  <key>small</key><real>0.1</real>
  <key>huge</key><real>1e21</real>
  <key>count</key><integer>42</integer>
  <key>name</key><string>hello</string>
  <key>list</key><array><integer>1</integer><real>2.5</real><string>z</string>
    <array><integer>3</integer><integer>4</integer></array></array>
  <key>a</key><dict><key>b</key><dict><key>c</key><string>deep</string></dict></dict>
  <key>a b</key><array><string>first</string></array>
</dict></plist>
)";

class PlistTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("values.plist"));
    write(path_, kFixturePlist);
  }
  // The file object is destroyed on return, which flushes and closes it, so the next reader sees
  // all the bytes.
  static void write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // Reads one key through a new condition, setting its fields directly so that keys need no XML
  // escaping. An empty path means the fixture file.
  QString text(const QString& key, const QString& path = {}) {
    PlistCondition c;
    c.strPlistPath = path.isEmpty() ? path_ : path;
    c.strPlistKey = key;
    return c.valueText();
  }
  QTemporaryDir dir_;
  QString path_;
};

}  // namespace

TEST_F(PlistTest, KeysGiveTheScriptTextOfTheirValues) {
  // Texts follow JavaScript's conversion to a string: an array joins its elements with commas,
  // nested ones included, so list gives 1,2.5,z,3,4, and a dictionary gives [object Object].
  // Booleans are the exception and read YES or NO. A path that leads nowhere gives the text
  // undefined, even one step below a missing key, where a plain script would throw.
  struct Case {
    const char* key;
    const char* text;
  } cases[] = {
      {"flag", "YES"},          {"off", "NO"},           {"when", "2024-05-06T07:08:09Z"},
      {"small", "0.1"},         {"huge", "1e+21"},       {"count", "42"},
      {"name", "hello"},        {"name.length", "5"},    {"list", "1,2.5,z,3,4"},
      {"list[1]", "2.5"},       {"list[3][0]", "3"},     {"a.b.c", "deep"},
      {"a['b'][\"c\"]", "deep"}, {"['a b'][0]", "first"}, {"a.b", "[object Object]"},
      {"missing", "undefined"}, {"missing.x", "undefined"}, {"list[9]", "undefined"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(text(c.key), QString::fromUtf8(c.text));
  }
  FakeSystemInfo info;
  const QString fragment = QStringLiteral("<plist path='%1' key='flag' value='%2'/>");
  EXPECT_TRUE(check(fragment.arg(path_, "YES"), info).result);
  // A boolean equals only its own text, so neither the script's true nor 1 will match a flag that
  // is set.
  EXPECT_FALSE(check(fragment.arg(path_, "true"), info).result);
  EXPECT_FALSE(check(fragment.arg(path_, "1"), info).result);
}

TEST_F(PlistTest, HostileKeysRunNothing) {
  for (const QString& key : dataLines(QStringLiteral("hostile-keys.txt"))) {
    SCOPED_TRACE(key.toStdString());
    // The key is turned down before there is an expression to evaluate.
    EXPECT_FALSE(PropertyPath::expression(key).has_value());
    EXPECT_EQ(text(key), QStringLiteral("undefined"));
    // The fixture has no key of this name. Reading it after each hostile key would reveal a value
    // that the key had managed to leave behind.
    EXPECT_EQ(text(QStringLiteral("marker")), QStringLiteral("undefined"));
  }
  // An accepted key is put behind the name plist, with a dot unless it begins with a bracket.
  EXPECT_EQ(PropertyPath::expression(QStringLiteral("a.b_2.$c")), QStringLiteral("plist.a.b_2.$c"));
  EXPECT_EQ(PropertyPath::expression(QStringLiteral("['x y'][0]")), QStringLiteral("plist['x y'][0]"));
}

TEST_F(PlistTest, TheEngineKeepsNothingFromAnEarlierFile) {
  EXPECT_EQ(text(QStringLiteral("name")), QStringLiteral("hello"));
  // The read before this one loaded hello; an absent file must not fall back to that dictionary.
  EXPECT_EQ(text(QStringLiteral("name"), dir_.filePath(QStringLiteral("absent.plist"))), QStringLiteral("undefined"));
}

TEST_F(PlistTest, UnsafeOrUnreadablePathsReadAsNoDictionary) {
  // Opening a fifo for reading normally blocks until a writer appears, and there is none, so a
  // careless open would hang the test.
  const QString fifo = dir_.filePath(QStringLiteral("fifo"));
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString big = dir_.filePath(QStringLiteral("big.plist"));
  {
    QFile f(big);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Grows the file to one byte over the limit without writing any contents.
    ASSERT_TRUE(f.resize(PlistFile::kMaxBytes + 1));
  }
  const QString broken = dir_.filePath(QStringLiteral("broken.plist"));
  write(broken, "<plist><dict><key>name</key>");
  const QString array = dir_.filePath(QStringLiteral("array.plist"));
  // A valid plist, but its top level is an array, which cannot serve as the dictionary that keys
  // are looked up in.
  write(array, "<plist version='1.0'><array><string>x</string></array></plist>");
  // /dev/zero never reaches an end, so reading has to be bounded or refused by file type and
  // cannot rely on end of file.
  for (const QString& path : {fifo, QStringLiteral("/dev/zero"), big, dir_.path(), broken, array,
                              dir_.filePath(QStringLiteral("missing"))}) {
    SCOPED_TRACE(path.toStdString());
    EXPECT_FALSE(PlistFile::readDictionary(path).has_value());
    EXPECT_EQ(text(QStringLiteral("name"), path), QStringLiteral("undefined"));
  }
  // The longer name does not exist; a file that cannot be opened gives no value here too.
  EXPECT_TRUE(PlistFile::readBounded(big + QStringLiteral("x")) == std::nullopt);
}

TEST_F(PlistTest, BinaryFilesAndTildePaths) {
  plist_t root = plist_new_dict();
  // The dictionary takes over the string node, so freeing the root frees both.
  plist_dict_set_item(root, "name", plist_new_string("binary"));
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  plist_free(root);
  // The length is passed because binary data can contain zero bytes. QByteArray makes its own
  // copy, so the buffer can be freed right after.
  write(dir_.filePath(QStringLiteral("bin.plist")), QByteArray(bytes, length));
  free(bytes);
  const QByteArray oldHome = qgetenv("HOME");
  // Points the home folder at the temporary one so that ~/bin.plist leads to the file just
  // written; the real value is put back for the later tests.
  qputenv("HOME", QFile::encodeName(dir_.path()));
  EXPECT_EQ(text(QStringLiteral("name"), QStringLiteral("~/bin.plist")), QStringLiteral("binary"));
  qputenv("HOME", oldHome);
}

// --- this machine's readings --------------------------------------------------------------------------------------

TEST(LinuxReadings, MemoryMatchesTheOnlineSysfsBlocks) {
  const QString root = QStringLiteral("/sys/devices/system/memory");
  QFile sizeFile(root + QStringLiteral("/block_size_bytes"));
  if (!sizeFile.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no memory blocks in sysfs";
  // The kernel writes this size in hexadecimal without a prefix, so the base has to be given.
  const uint64_t blockSize = sizeFile.readAll().trimmed().toULongLong(nullptr, 16);
  uint64_t online = 0;
  for (const QString& block : QDir(root).entryList({QStringLiteral("memory*")}, QDir::Dirs)) {
    QFile f(root + u'/' + block + QStringLiteral("/online"));
    // Only blocks that are switched on count towards the total.
    if (f.open(QIODevice::ReadOnly) && f.readAll().trimmed() == "1") ++online;
  }
  ASSERT_GT(online, 0u);
  EXPECT_EQ(LinuxSystemInfo().memoryBytes(), online * blockSize);
  // Makes sure that no override hides the machine's own reading.
  MemoryCondition::___debug_SetMemory(QString());
  // Rounded down as the condition does it, so using the number as both minimum and maximum must
  // hold exactly.
  const uint64_t mb = online * blockSize / 1048576;
  KexConditionManager manager;
  bool result = false;
  ASSERT_FALSE(manager.checkCondition(QStringLiteral("<memory minValue='%1' maxValue='%1'/>").arg(mb), &result));
  EXPECT_TRUE(result);
}

TEST(LinuxReadings, PlantedFilesAndFallbacks) {
  QTemporaryDir dir;
  // Plants a file, making its parent folders first, and replaces one planted earlier.
  auto put = [&](const QString& name, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(dir.filePath(name)).path());
    QFile f(dir.filePath(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  };
  LinuxSystemInfo::Paths paths;
  paths.osRelease = dir.filePath("etc-os-release");
  paths.osReleaseFallback = dir.filePath("usr-os-release");
  paths.memoryBlocks = dir.filePath("memory");
  paths.meminfo = dir.filePath("meminfo");
  paths.dmiProductName = dir.filePath("product_name");
  paths.deviceTreeModel = dir.filePath("model");
  // Built while none of the paths exists yet; the files planted later are still seen because they
  // are opened at the time of the reading.
  const LinuxSystemInfo info(paths);

  // Without any file the version falls back to zeros, while memory and model report that they are
  // unknown.
  EXPECT_EQ(info.readOSVersion(), QStringLiteral("0.0.0"));
  EXPECT_EQ(info.memoryBytes(), std::nullopt);
  EXPECT_EQ(info.model(), std::nullopt);

  put("usr-os-release", "NAME=X\nVERSION_ID=\"24.04\"\n");
  // Parts are read as numbers and filled up to three, so 24.04 becomes 24.4.0.
  EXPECT_EQ(info.readOSVersion(), QStringLiteral("24.4.0"));
  // Once the first path exists it wins over the fallback, which is still in place with 24.04.
  put("etc-os-release", "VERSION_ID=12\n");
  EXPECT_EQ(info.readOSVersion(), QStringLiteral("12.0.0"));
  put("etc-os-release", "VERSION_ID='3.19.1.7'\n");
  // Single quotes are accepted as well, and a fourth part is cut off.
  EXPECT_EQ(info.readOSVersion(), QStringLiteral("3.19.1"));
  // This is the first call of osVersion(), which remembers its answer; readOSVersion() reads the
  // file again each time, as the calls before show.
  EXPECT_EQ(info.osVersion(), QStringLiteral("3.19.1"));
  put("etc-os-release", "VERSION_ID=13\n");
  EXPECT_EQ(info.osVersion(), QStringLiteral("3.19.1"));  // kept from the first reading

  put("meminfo", "MemFree: 1 kB\nMemTotal:        2048 kB\n");
  // The line is found by its name and not by its position, and its kilobytes become 2048 * 1024 =
  // 2097152 bytes.
  EXPECT_EQ(info.memoryBytes(), uint64_t{2048} * 1024);
  put("memory/block_size_bytes", "8000000\n");
  put("memory/memory0/online", "1\n");
  put("memory/memory1/online", "0\n");
  put("memory/memory2/online", "1\n");
  // Memory blocks win over meminfo, which is still there. 8000000 is hexadecimal for 128 MiB; two
  // of the three blocks are online, which makes 256 MiB.
  EXPECT_EQ(info.memoryBytes(), uint64_t{2} * 0x8000000);

  // A device tree text ends with a zero byte. The explicit length of 23 writes it after the 22
  // characters, and the reading has to drop it.
  put("model", QByteArray("Raspberry Pi 4 Model B\0", 23));
  EXPECT_EQ(info.model(), QStringLiteral("Raspberry Pi 4 Model B"));
  put("product_name", "ThinkPad X1\n");
  // The product name wins over the device tree model when both are present.
  EXPECT_EQ(info.model(), QStringLiteral("ThinkPad X1"));
}

// --- application version from a tool inside a bundle ---------------------------------------------------------------

namespace {

// Runs the probe and returns its trimmed output. A probe that does not start or does not end
// within 30 s gives the text timeout, which matches no expected output, so the comparison fails
// instead of the suite hanging.
QString runProbe(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(30000)) {
    p.kill();
    // Waits for the killed process to go before its QProcess object is destroyed.
    p.waitForFinished();
    return QStringLiteral("timeout");
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

}  // namespace

TEST(BundleTool, ApplicationVersionFromTheEnclosingBundle) {
  QTemporaryDir dir;
  const QString resources = dir.filePath(QStringLiteral("Maker.app/Contents/Resources"));
  ASSERT_TRUE(QDir().mkpath(resources));
  QFile info(dir.filePath(QStringLiteral("Maker.app/Contents/Info.plist")));
  ASSERT_TRUE(info.open(QIODevice::WriteOnly));
  info.write("<?xml version='1.0'?><plist version='1.0'><dict><key>CFBundleShortVersionString</key>"
             "<string>3.4.5</string></dict></plist>");
  // Flushes the contents to disk; the object lives until the end of the test, and the probe would
  // otherwise find an unfinished file.
  info.close();
  const QString tool = resources + QStringLiteral("/KexConditionProbe");
  // The probe takes its bundle from the place it runs from, so it has to be copied into Resources;
  // the same program run from its own folder gives false at the end of this test.
  ASSERT_TRUE(QFile::copy(QStringLiteral(KEXCONDITION_TEST_PROBE), tool));
  ASSERT_TRUE(QFile(tool).setPermissions(QFile::ReadOwner | QFile::ExeOwner));

  // The bundle's 3.4.5 meets a maximum of 3.4.5 but not 3.4.4 or a minimum of 3.4.6. The fourth
  // row passes only if --app-version replaces it, since 3.4.5 is above the maximum of 2.0. A
  // failed check is printed as error and its code.
  struct Case {
    QStringList args;
    const char* out;
  } cases[] = {
      {{"<appVersion minVersion='3.4' maxVersion='3.4.5'/>"}, "true"},
      {{"<appVersion maxVersion='3.4.4'/>"}, "false"},
      {{"<appVersion minVersion='3.4.6'/>"}, "false"},
      {{"--app-version", "2.0", "<appVersion minVersion='2.0' maxVersion='2.0'/>"}, "true"},
      {{"<appVersion/>"}, "error 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    EXPECT_EQ(runProbe(tool, c.args), QString::fromUtf8(c.out));
  }
  // Outside an application bundle the kind is false, with the override too.
  EXPECT_EQ(runProbe(QStringLiteral(KEXCONDITION_TEST_PROBE),
                     {"--app-version", "2.0", "<appVersion minVersion='2.0'/>"}),
            QStringLiteral("false"));
}

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the plist kind's script engine needs one
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
