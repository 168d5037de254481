// SelectionReader, CursorContextReader and frontmostOtherApplication over a fake accessibility bus and workspace.

// Elements are described with designated initializers that leave the other fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include "src/delivery/CursorContextReader.h"
#include "src/delivery/FrontmostApplication.h"
#include "src/delivery/SelectionReader.h"

#include "DeliveryTestSupport.h"
#include "QtPrinters.h"
#include "platform/fake/FakeAccessibilityBus.h"
#include "platform/fake/FakePermissionProbe.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/FakeWorkspace.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace sorvane::delivery {
namespace {

using namespace std::chrono_literals;
using platform::AccessibilityFailure;
using platform::FakeAccessibilityBus;
using platform::LogLevel;
using platform::TextRange;

// Process id of the application the readers look at. The same value is set as the frontmost pid
// and as the key for `bus.setFocused`, and the two must agree or the lookup finds no focused
// element.
constexpr int64_t kOther = 777;

QString repeated(const QString& piece, int times) { return piece.repeated(times); }
// Counts Unicode scalars, the unit of the ranges and of the logged lengths here. "🎉" counts as 1,
// while `QString::size()` gives 2 for its surrogate pair.
int64_t scalars(const QString& text) { return text.toUcs4().size(); }

// Holds the fakes that the readers work on. Tests change them after a reader is built and expect
// the next read to see the change, so a reader must refer to them and not copy them. Derived
// fixtures add their reader as a member, which is therefore built after the fakes and destroyed
// before them.
class ContextReaderTest : public ::testing::Test {
 protected:
  ContextReaderTest() { workspace.frontmost = platform::RunningApplication{kOther, QStringLiteral("org.example.Editor"), QStringLiteral("Editor")}; }
  // The override is set through the class and not through a reader, so it would outlast the test.
  // Clearing it here also covers tests that stop early at a failed ASSERT.
  ~ContextReaderTest() override { SelectionReader::setSelectionOverride({}); }

  QStringList info() const { return log.messages(LogLevel::Info); }

  platform::FakeWorkspace workspace;
  platform::FakePermissionProbe probe;
  FakeAccessibilityBus bus;
  platform::FakeSystemLog log;
};

// --- the application in front ---

TEST_F(ContextReaderTest, FrontmostOtherApplicationLeavesOutThisProcessAndAnEmptyDesktop) {
  EXPECT_EQ(frontmostOtherApplication(workspace)->pid, kOther);
  // The pid is changed while an application is still set; the optional is emptied only afterwards,
  // for the case with nothing in front.
  workspace.frontmost->pid = workspace.own;
  EXPECT_EQ(frontmostOtherApplication(workspace), std::nullopt);
  workspace.frontmost.reset();
  EXPECT_EQ(frontmostOtherApplication(workspace), std::nullopt);
}

// --- selection ---

class SelectionReaderTest : public ContextReaderTest {
 protected:
  SelectionReader reader{{workspace, probe, bus}, platform::Logger(QStringLiteral("SelectionReader"), log)};
};

// The text is either returned whole, with its outer blanks, or withheld; it is never trimmed or
// cut. The limit of 15000 is inclusive.
TEST_F(SelectionReaderTest, SelectionComesBackUnchangedOrNotAtAll) {
  const QString longest = repeated(QStringLiteral("x"), 15000);
  struct Case {
    const char* name;
    FakeAccessibilityBus::Element element;
    std::optional<QString> expected;
  };
  // Range lengths are in scalars: the "plain" text has 2 blanks, 5 letters, a blank, one emoji, a
  // newline and a blank, so 11, though it takes 12 UTF-16 units. The password and unknown-length
  // cases do carry selected text, so their empty result comes from the element's other fields.
  // U+3000 is there because blank means any Unicode white space, not just ASCII.
  const std::vector<Case> cases = {
      {"plain", {.range = TextRange{4, 11}, .selected = QStringLiteral("  hello 🎉\n ")}, QStringLiteral("  hello 🎉\n ")},
      {"15000 is read", {.range = TextRange{0, 15000}, .selected = longest}, longest},
      {"15001 is not", {.range = TextRange{0, 15001}, .selected = longest + QStringLiteral("x")}, std::nullopt},
      {"only blanks", {.range = TextRange{0, 4}, .selected = QStringLiteral(" \n\t\u3000")}, std::nullopt},
      {"empty", {.range = TextRange{3, 0}, .selected = QString()}, std::nullopt},
      {"nothing selected", {.range = TextRange{3, 0}}, std::nullopt},
      {"password field", {.password = true, .range = TextRange{0, 6}, .selected = QStringLiteral("secret")}, std::nullopt},
      {"length unknown: not read", {.selected = QStringLiteral("abc")}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bus.setFocused(kOther, c.element);
    EXPECT_EQ(reader.readSelection(), c.expected);
  }
  // One lookup for each case, the refused ones included: those refusals depend on what the focused
  // element reports, so they can't come before the lookup.
  EXPECT_EQ(bus.lookups().size(), cases.size());
  EXPECT_EQ(bus.lookups().front().pid, kOther);
  EXPECT_EQ(bus.lookups().front().timeout, std::nullopt);  // the caller's wait bounds the read
}

TEST_F(SelectionReaderTest, LogsTheLengthInScalarsNeverTheText) {
  // Three scalars but four UTF-16 units, so the expected "3 chars" would fail if the length came
  // from `QString::size()`.
  bus.setFocused(kOther, {.range = TextRange{0, 3}, .selected = QStringLiteral("a🎉b")});
  ASSERT_TRUE(reader.readSelection());
  EXPECT_EQ(info(), QStringList{QStringLiteral("Selection read (3 chars)")});
}

TEST_F(SelectionReaderTest, NothingIsReadWithoutPermissionOrAnotherApplicationInFront) {
  // A readable selection is in place throughout, so each empty result below can only come from the
  // condition being changed.
  bus.setFocused(kOther, {.range = TextRange{0, 3}, .selected = QStringLiteral("abc")});
  probe.readOtherApplications = false;
  EXPECT_EQ(reader.readSelection(), std::nullopt);
  probe.readOtherApplications = true;
  workspace.frontmost.reset();
  EXPECT_EQ(reader.readSelection(), std::nullopt);
  // Both conditions are checked before the bus is asked at all.
  EXPECT_TRUE(bus.lookups().empty());
}

TEST_F(SelectionReaderTest, ThisApplicationInFrontUsesOnlyTheOverride) {
  workspace.frontmost->pid = workspace.own;
  // This process gets a selection of its own on the bus, so an empty result shows that the bus is
  // passed over, not that it had nothing to give.
  bus.setFocused(workspace.own, {.range = TextRange{0, 3}, .selected = QStringLiteral("abc")});
  EXPECT_EQ(reader.readSelection(), std::nullopt);
  SelectionReader::setSelectionOverride([] { return std::optional<QString>(QStringLiteral(" tutorial text ")); });
  EXPECT_EQ(reader.readSelection(), QStringLiteral(" tutorial text "));
  // Override text follows the same rule as a real selection: outer blanks are kept, but text that
  // is only blanks counts as none.
  SelectionReader::setSelectionOverride([] { return std::optional<QString>(QStringLiteral(" \n")); });
  EXPECT_EQ(reader.readSelection(), std::nullopt);
  // Has to come before the switch to the other application, whose read adds a lookup.
  EXPECT_TRUE(bus.lookups().empty());
  // Another application in front: the override is not asked.
  workspace.frontmost->pid = kOther;
  bus.setFocused(kOther, {.range = TextRange{0, 3}, .selected = QStringLiteral("xyz")});
  EXPECT_EQ(reader.readSelection(), QStringLiteral("xyz"));
}

TEST_F(SelectionReaderTest, ASlowReadTimesOutAndBlocksFurtherReadsUntilItEnds) {
  bus.setFocused(kOther, {.range = TextRange{0, 3}, .selected = QStringLiteral("abc")});
  // Keeps the job from finishing. The reader stops waiting after 0.2 s, but the job stays
  // outstanding, and that is what turns the second read away.
  bus.hold();
  EXPECT_EQ(reader.readSelection(), std::nullopt);
  EXPECT_EQ(info(), QStringList{QStringLiteral("Selection read timed out (0.200000s)")});
  EXPECT_EQ(reader.readSelection(), std::nullopt);
  EXPECT_EQ(info().last(), QStringLiteral("Selection read already in flight — skipping"));
  bus.release();
  // `release()` only lets the job go on. Reading again before it is counted as finished could
  // still meet the read in flight and give none.
  ASSERT_TRUE(test::spinUntil([&] { return bus.finishedJobs() == 1; }));
  EXPECT_EQ(reader.readSelection(), QStringLiteral("abc"));  // the late result was dropped; a new read works
}

// --- text before the caret ---

class CursorContextReaderTest : public ContextReaderTest {
 protected:
  // Runs the event loop until the coroutine ends, so tests can treat the read as a plain call.
  // Passing `std::nullopt` stands for having no process to read from.
  std::optional<QString> read(std::optional<int64_t> pid = kOther) { return QCoro::waitFor(reader.textBeforeCursor(pid)); }
  CursorContextReader reader{{probe, bus}, platform::Logger(QStringLiteral("CursorContextReader"), log)};
};

TEST_F(CursorContextReaderTest, ReadsUpToFiveHundredScalarsBeforeTheCaret) {
  // 2000 scalars with an emoji among the last 500.
  QString text = repeated(QStringLiteral("a"), 1700) + QStringLiteral("🎉") + repeated(QStringLiteral("b"), 299);
  // 1700 + 1 + 299 scalars, in 2001 UTF-16 units.
  ASSERT_EQ(scalars(text), 2000);
  struct Case {
    int64_t caret;
    std::optional<TextRange> requested;
    int64_t scalarsGiven;  // 0: none
  };
  // The request starts at the caret minus 500, but not below 0, and ends at the caret. Caret 300
  // gives {0, 300} and caret 2000 gives {1500, 500}. Caret 0 leaves nothing to read, so no text is
  // requested.
  for (const Case& c : {Case{0, std::nullopt, 0}, Case{300, TextRange{0, 300}, 300}, Case{2000, TextRange{1500, 500}, 500}}) {
    SCOPED_TRACE(c.caret);
    // The bus keeps its requests across the cases, so each case compares with the count taken
    // before it.
    const size_t before = bus.textRequests().size();
    bus.setFocused(kOther, {.range = TextRange{c.caret, 0}, .text = text});
    const std::optional<QString> got = read();
    EXPECT_EQ(got ? scalars(*got) : 0, c.scalarsGiven);
    if (c.requested) {
      ASSERT_EQ(bus.textRequests().size(), before + 1);
      EXPECT_EQ(bus.textRequests().back(), *c.requested);
      EXPECT_TRUE(text.startsWith(QStringLiteral("a")));
    } else {
      EXPECT_EQ(bus.textRequests().size(), before);
    }
  }
  // The last case's element, with its caret at 2000, is still focused. Removing 2001 - 501 = 1500
  // units leaves 200 "a", the emoji and 299 "b": 500 scalars in 501 units.
  EXPECT_EQ(*read(), QString(text).remove(0, text.size() - 501));  // the last 500 scalars (the emoji is two units)
  // Unlike the selection read, this one hands the bus a timeout with its lookup.
  EXPECT_EQ(bus.lookups().back().timeout, CursorContextReader::messagingTimeout);
  EXPECT_EQ(info().last(), QStringLiteral("Cursor context read (500 chars)"));
}

TEST_F(CursorContextReaderTest, GivesNoneWithoutPidPermissionFocusOrText) {
  bus.setFocused(kOther, {.range = TextRange{5, 0}, .text = QStringLiteral("hello")});
  EXPECT_EQ(read(std::nullopt), std::nullopt);
  probe.readOtherApplications = false;
  EXPECT_EQ(read(), std::nullopt);
  // A missing pid and a missing permission both end the read before any lookup. The check must
  // precede the loop, whose cases do look up.
  EXPECT_TRUE(bus.lookups().empty());
  probe.readOtherApplications = true;
  struct Case {
    const char* name;
    FakeAccessibilityBus::Element element;
  };
  // In "blank" only the three characters before the caret count: they are all white space, so the
  // result is none although "hello" follows. "read fails" uses `failed`, which ends the read,
  // unlike `unsupported`, which leads to the whole text.
  for (const Case& c : {Case{"password", {.password = true, .range = TextRange{5, 0}, .text = QStringLiteral("hello")}},
                        Case{"no caret", {.text = QStringLiteral("hello")}},
                        Case{"blank", {.range = TextRange{3, 0}, .text = QStringLiteral(" \n hello")}},
                        Case{"read fails", {.range = TextRange{5, 0}, .text = QStringLiteral("hello"),
                                            .textFailure = AccessibilityFailure::failed}}}) {
    SCOPED_TRACE(c.name);
    bus.setFocused(kOther, c.element);
    EXPECT_EQ(read(), std::nullopt);
  }
  EXPECT_EQ(read(kOther + 1), std::nullopt);  // no focused element
  EXPECT_TRUE(info().isEmpty());
}

TEST_F(CursorContextReaderTest, WithoutRangeReadsFallsBackToTheWholeTextUpToItsLimit) {
  const QString text = QStringLiteral("caf") + QStringLiteral("e\u0301") + QStringLiteral(" ok");
  // `unsupported` makes the reader take the whole text and cut it at the caret itself. Of the 8
  // scalars the accent is number 5, so a plain cut at 4 would give "cafe" without it.
  FakeAccessibilityBus::Element element{.range = TextRange{4, 0}, .text = text,
                                        .textFailure = AccessibilityFailure::unsupported};
  // The caret sits between "e" and its accent: the range widens to the whole character.
  bus.setFocused(kOther, element);
  EXPECT_EQ(read(), QStringLiteral("cafe\u0301"));
  // The count is reported apart from the real text, so the limit can be tested with a short
  // string. It is inclusive, and an unset count, as in the read above, doesn't stop the fallback.
  element.characterCount = CursorContextReader::wholeTextLimit;
  bus.setFocused(kOther, element);
  EXPECT_EQ(read(), QStringLiteral("cafe\u0301"));
  element.characterCount = CursorContextReader::wholeTextLimit + 1;
  bus.setFocused(kOther, element);
  EXPECT_EQ(read(), std::nullopt);
  // Clears the count that was over the limit, so that the caret position alone causes the next
  // empty result.
  element.characterCount.reset();
  element.range = TextRange{40, 0};  // past the end of the text
  bus.setFocused(kOther, element);
  EXPECT_EQ(read(), std::nullopt);
}

TEST_F(CursorContextReaderTest, OfTwoOverlappingReadsTheSecondGivesNoneAtOnce) {
  bus.setFocused(kOther, {.range = TextRange{5, 0}, .text = QStringLiteral("hello")});
  bus.hold();
  // A QCoro task starts running when it is called, so this read is already in flight before
  // anything waits for it.
  QCoro::Task<std::optional<QString>> first = reader.textBeforeCursor(kOther);
  EXPECT_EQ(read(), std::nullopt);
  EXPECT_EQ(info(), QStringList{QStringLiteral("Cursor context read already in flight — skipping")});
  bus.release();
  // The refused second read leaves the first untouched, and once that has ended the reader accepts
  // a new one.
  EXPECT_EQ(QCoro::waitFor(std::move(first)), QStringLiteral("hello"));
  EXPECT_EQ(read(), QStringLiteral("hello"));
}

// --- both readers on the one bus ---

// The readers share the bus's thread: a read asked for while the other reader's read holds it gives none at once
// (no wait of its own), and reads again once the bus is free.
TEST_F(ContextReaderTest, AReadWhileTheOtherReaderHoldsTheBusGivesNoneAtOnce) {
  SelectionReader selection{{workspace, probe, bus}, platform::Logger(QStringLiteral("SelectionReader"), log)};
  CursorContextReader caret{{probe, bus}, platform::Logger(QStringLiteral("CursorContextReader"), log)};
  bus.setFocused(kOther, {.range = TextRange{0, 5}, .selected = QStringLiteral("hello"), .text = QStringLiteral("hello")});

  // A caret read holds the bus: the selection read does not wait its 0.2 s behind it.
  bus.hold();
  QCoro::Task<std::optional<QString>> caretRead = caret.textBeforeCursor(kOther);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(selection.readSelection(), std::nullopt);
  // Below the 0.2 s a selection read would wait for its own job, so passing shows it was turned
  // away and did not time out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 150ms);
  EXPECT_EQ(info().last(), QStringLiteral("Selection read already in flight — skipping"));
  bus.release();
  EXPECT_EQ(QCoro::waitFor(std::move(caretRead)), std::nullopt);  // the caret is at 0: nothing before it
  // Only the caret read became a job; the selection read that was turned away never reached the
  // bus.
  ASSERT_TRUE(test::spinUntil([&] { return bus.finishedJobs() == 1; }));
  EXPECT_EQ(selection.readSelection(), QStringLiteral("hello"));

  // A selection read that timed out still holds the bus: the caret read gives none at once.
  bus.hold();
  // This read owns the job, so it does wait its full 0.2 s before giving none.
  EXPECT_EQ(selection.readSelection(), std::nullopt);
  EXPECT_EQ(QCoro::waitFor(caret.textBeforeCursor(kOther)), std::nullopt);
  EXPECT_EQ(info().last(), QStringLiteral("Cursor context read already in flight — skipping"));
  bus.release();
  // Three jobs by now: the first caret read, the selection read that worked and the one that timed
  // out. The skipped reads add none.
  ASSERT_TRUE(test::spinUntil([&] { return bus.finishedJobs() == 3; }));
  // The caret moves to 5, because at the earlier position 0 a working read would also give none.
  bus.setFocused(kOther, {.range = TextRange{5, 0}, .text = QStringLiteral("hello")});
  EXPECT_EQ(QCoro::waitFor(caret.textBeforeCursor(kOther)), QStringLiteral("hello"));
}

}  // namespace
}  // namespace sorvane::delivery
