// ClipboardService over fakes: the paste's timing and hold, the order of deliveries, typing's chunks and pauses,
// what is left on the clipboard when keys cannot be sent, and the log lines.

#include "src/delivery/ClipboardService.h"

#include "DeliveryTestSupport.h"
#include "QtPrinters.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeClipboard.h"
#include "platform/fake/FakeKeySender.h"
#include "platform/fake/FakePermissionProbe.h"
#include "platform/fake/FakeSettingsPanelOpener.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/ManualScheduler.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <atomic>
#include <mutex>
#include <thread>

namespace sorvane::delivery {
namespace {

using namespace std::chrono_literals;
using platform::LogLevel;
using platform::SettingsPanel;
using test::spinUntil;

// Drives a ClipboardService over fakes and a hand-moved clock, and checks the keys sent, the
// clipboard and the log. A paste fills the clipboard, waits 50 ms on the scheduler, has its
// shortcut sent on a worker thread, and then holds the clipboard until simulateRead() or a time
// limit lets the next delivery start. Tests therefore move the clock, wait with spinUntil() for
// the worker to catch up, and only then move the clock again. Advancing before the hold has
// registered its limit would leave that limit in the future.
class ClipboardServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // must be static.
    static int argc = 1;
    static char name[] = "delivery";
    static char* argv[] = {name, nullptr};
    // The application object is created at most once and stays for the rest of the process, as
    // other suites in the same program may have made one already.
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  }

  ClipboardServiceTest() {
    // The last argument replaces the real pause between chunks with a recorder, so typing takes no
    // time here and the lengths can be checked. It is called off the main thread, hence the mutex.
    service = std::make_unique<ClipboardService>(
        ClipboardService::Platform{clipboard, keys, probe, alerts, panels, scheduler},
        platform::Logger(QStringLiteral("ClipboardService"), log), [this](std::chrono::milliseconds d) {
          std::lock_guard lock(pausesMutex);
          pauses.push_back(d);
        });
    // Notes the clipboard at the moment of the shortcut, which is what a target would receive. The
    // comparison is exact, so an event such as "paste:target changed" is not recorded as a paste.
    keys.setOnSend([this](const QString& event) {
      if (event == QLatin1String("paste")) pastedClipboard << clipboard.text();
    });
  }

  QStringList keyEvents() const { return keys.events(); }
  bool waitForKeyEvents(int count) {
    return spinUntil([&] { return keys.events().size() >= count; });
  }
  bool waitIdle() { return spinUntil([&] { return service->isIdle(); }); }
  QStringList info() const { return log.messages(LogLevel::Info); }
  QStringList errors() const { return log.messages(LogLevel::Error); }
  // Returns a copy made under the lock, so the caller can compare it while the worker goes on.
  std::vector<std::chrono::milliseconds> recordedPauses() {
    std::lock_guard lock(pausesMutex);
    return pauses;
  }

  platform::FakeClipboard clipboard;
  platform::FakeKeySender keys;
  platform::FakePermissionProbe probe;
  platform::FakeAlerts alerts;
  platform::FakeSettingsPanelOpener panels;
  platform::ManualScheduler scheduler;
  platform::FakeSystemLog log;
  std::mutex pausesMutex;
  std::vector<std::chrono::milliseconds> pauses;
  QStringList pastedClipboard;  // clipboard text at each paste shortcut (read on the worker while main waits)
  // Declared last and so destroyed first, while the fakes it refers to still exist.
  std::unique_ptr<ClipboardService> service;
};

// --- paste -----------------------------------------------------------------------------------------------------

TEST_F(ClipboardServiceTest, PasteSendsTheShortcutFiftyMillisecondsAfterFillingTheClipboard) {
  clipboard.setText(QStringLiteral("earlier"));
  service->copyAndPaste(QStringLiteral("dictated"));
  EXPECT_EQ(clipboard.text(), QStringLiteral("dictated"));
  // The delay is checked from both sides: nothing at 49 ms, the shortcut at 50 ms.
  scheduler.advance(49ms);
  QCoreApplication::processEvents();
  EXPECT_TRUE(keyEvents().isEmpty());
  scheduler.advance(1ms);
  ASSERT_TRUE(waitForKeyEvents(1));
  EXPECT_EQ(keyEvents(), QStringList{QStringLiteral("paste")});
  // The log line follows the key event, so seeing the event is not enough and the line needs its
  // own wait.
  ASSERT_TRUE(spinUntil([&] { return info().size() == 2; }));
  EXPECT_EQ(info(), (QStringList{QStringLiteral("Text copied to clipboard"), QStringLiteral("Ctrl+V simulated")}));
  // The dictated text stays; the earlier contents are not restored.
  clipboard.simulateRead();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(clipboard.text(), QStringLiteral("dictated"));
}

TEST_F(ClipboardServiceTest, TerminalChordIsLoggedAsSent) {
  // The fake reports this chord as the one used, and the log line must take its name from there
  // instead of assuming Ctrl+V.
  keys.setPasteChord(QStringLiteral("Ctrl+Shift+V"));
  service->copyAndPaste(QStringLiteral("ls"));
  scheduler.advance(50ms);
  ASSERT_TRUE(spinUntil([&] { return info().size() == 2; }));
  EXPECT_EQ(info().last(), QStringLiteral("Ctrl+Shift+V simulated"));
}

TEST_F(ClipboardServiceTest, XtermLikeTargetsGetTheTextInPrimaryBeforeShiftInsert) {
  keys.setPasteChord(QStringLiteral("Shift+Insert"));
  QString primaryAtChord;
  keys.setBeforeChord([&] { primaryAtChord = clipboard.selectionText(); });  // read on the worker while main waits
  service->copyAndPaste(QStringLiteral("echo hi"));
  scheduler.advance(50ms);
  ASSERT_TRUE(spinUntil([&] { return info().contains(QStringLiteral("Shift+Insert simulated")); }));
  EXPECT_EQ(primaryAtChord, QStringLiteral("echo hi"));
  clipboard.simulateRead();
  ASSERT_TRUE(waitIdle());
  // The hook writes this case's local on the worker: it goes before the next paste, whose "paste" event (all the
  // wait below sees) comes before the hook would run, so that it could run after this case has returned.
  keys.setBeforeChord({});

  keys.setPasteChord(QStringLiteral("Ctrl+V"));
  service->copyAndPaste(QStringLiteral("plain"));
  scheduler.advance(50ms);
  ASSERT_TRUE(waitForKeyEvents(2));
  // The old text in PRIMARY proves the point: had the plain paste written there too, it would now
  // read "plain".
  EXPECT_EQ(clipboard.selectionText(), QStringLiteral("echo hi")) << "PRIMARY only for the terminals that need it";
}

// A chord the fake reports, and whether a paste that was not read is then followed by typing.
struct UnconfirmedCase {
  const char* chord;
  bool typed;
};

class UnconfirmedPaste : public ClipboardServiceTest, public ::testing::WithParamInterface<UnconfirmedCase> {};

TEST_P(UnconfirmedPaste, ATerminalThatDidNotReadTheTextGetsItTyped) {
  keys.setPasteChord(QString::fromLatin1(GetParam().chord));
  service->copyAndPaste(QStringLiteral("echo one\necho two"));
  scheduler.advance(50ms);
  ASSERT_TRUE(waitForKeyEvents(1));
  ASSERT_TRUE(spinUntil([&] { return scheduler.pendingCount() == 1; }));  // holding
  // No read is simulated, so the hold runs out. The wait before this line makes sure that its
  // timer exists when the clock moves.
  scheduler.advance(ClipboardService::readHoldLimit);
  ASSERT_TRUE(waitIdle());
  if (GetParam().typed) {
    // Line breaks become spaces: a typed Return would run the line.
    EXPECT_EQ(keyEvents(), (QStringList{QStringLiteral("paste"), QStringLiteral("type:echo one echo two")}));
    EXPECT_TRUE(errors().contains(QStringLiteral("Paste not confirmed in the terminal — typing instead")));
  } else {
    EXPECT_EQ(keyEvents(), QStringList{QStringLiteral("paste")});
  }
}

INSTANTIATE_TEST_SUITE_P(Chords, UnconfirmedPaste,
                         ::testing::Values(UnconfirmedCase{"Ctrl+Shift+V", true}, UnconfirmedCase{"Shift+Insert", true},
                                           UnconfirmedCase{"Ctrl+V", false}),
                         [](const ::testing::TestParamInfo<UnconfirmedCase>& info) {
                           // GoogleTest allows no plus sign in a test name, so the chords are
                           // mapped to plain letters.
                           return std::string(info.param.chord == std::string("Ctrl+V") ? "CtrlV"
                                              : info.param.chord == std::string("Shift+Insert") ? "ShiftInsert"
                                                                                                 : "CtrlShiftV");
                         });

TEST_F(ClipboardServiceTest, QuickSecondPasteWaitsUntilTheTargetHasReadTheFirst) {
  service->copyAndPaste(QStringLiteral("first"));
  service->copyAndPaste(QStringLiteral("second"));
  scheduler.advance(50ms);
  ASSERT_TRUE(waitForKeyEvents(1));
  // Shortcut sent, not read yet: the clipboard still holds the first text, however long the event loop runs.
  scheduler.advance(100ms);
  // The condition is never true, so this simply lets 50 ms of real time pass, giving a wrong early
  // change the chance to happen.
  spinUntil([] { return false; }, 50ms);
  EXPECT_EQ(clipboard.history(), QStringList{QStringLiteral("first")});
  clipboard.simulateRead();
  ASSERT_TRUE(spinUntil([&] { return clipboard.history().size() == 2; }));
  // The second paste gets a 50 ms delay of its own, counted from when it filled the clipboard and
  // not from when it was asked for.
  scheduler.advance(50ms);
  ASSERT_TRUE(waitForKeyEvents(2));
  clipboard.simulateRead();
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(pastedClipboard, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));
}

TEST_F(ClipboardServiceTest, AShortLivedCopyingInstanceLeavesTheReadDetectionAlone) {
  {
    // The history panel's copy command makes its own instance on the same clipboard.
    ClipboardService copier({clipboard, keys, probe, alerts, panels, scheduler},
                            platform::Logger(QStringLiteral("ClipboardService"), log));
    copier.copy(QStringLiteral("from history"));
  }
  // One listener is left, that of the fixture's service. If the short-lived instance had taken it
  // away on destruction, the read below would go unnoticed and the second paste would have to wait
  // for the time limit.
  EXPECT_EQ(clipboard.listenerCount(), 1u);
  service->copyAndPaste(QStringLiteral("first"));
  service->copyAndPaste(QStringLiteral("second"));
  scheduler.advance(50ms);
  ASSERT_TRUE(waitForKeyEvents(1));
  clipboard.simulateRead();
  ASSERT_TRUE(spinUntil([&] { return clipboard.text() == QStringLiteral("second"); }));
}

TEST_F(ClipboardServiceTest, HoldEndsAfterHalfASecondWithoutARead) {
  service->copyAndPaste(QStringLiteral("first"));
  service->copyAndPaste(QStringLiteral("second"));
  scheduler.advance(50ms);
  ASSERT_TRUE(waitForKeyEvents(1));
  ASSERT_TRUE(spinUntil([&] { return scheduler.pendingCount() == 1; }));  // the hold's time limit
  // Together with the next step this checks the limit from both sides: still held at 499 ms,
  // released at 500 ms. The time counts from the start of the hold, not from the copy.
  scheduler.advance(499ms);
  spinUntil([] { return false; }, 20ms);
  EXPECT_EQ(clipboard.text(), QStringLiteral("first"));
  scheduler.advance(1ms);
  ASSERT_TRUE(spinUntil([&] { return clipboard.text() == QStringLiteral("second"); }));
}

TEST_F(ClipboardServiceTest, ReadBeforeTheShortcutDoesNotEndTheHold) {
  service->copyAndPaste(QStringLiteral("first"));
  service->copyAndPaste(QStringLiteral("second"));
  clipboard.simulateRead();  // a clipboard manager copying the new text at once
  scheduler.advance(50ms);
  ASSERT_TRUE(waitForKeyEvents(1));
  // Gives the service real time to react to the early read. The hold's own limit cannot interfere,
  // because the manual clock stands still.
  spinUntil([] { return false; }, 30ms);
  EXPECT_EQ(clipboard.text(), QStringLiteral("first"));
}

TEST_F(ClipboardServiceTest, ReadWhileTheShortcutWaitsForModifiersDoesNotEndTheHold) {
  // Atomic because the test sets it while the hook polls it on the worker thread.
  std::atomic<bool> readDone = false;
  keys.setBeforeChord([&] {
    while (!readDone) std::this_thread::sleep_for(1ms);  // the sender waits for the user's Ctrl to come up
  });
  service->copyAndPaste(QStringLiteral("first"));
  service->copyAndPaste(QStringLiteral("second"));
  scheduler.advance(50ms);
  // The fake records the event before it runs the hook, so this returns while the worker is still
  // waiting inside it.
  ASSERT_TRUE(waitForKeyEvents(1));
  clipboard.simulateRead();  // no chord is out yet: not the target's read
  // Lets the hook return and the chord go out. The hold starts after that, which the wait for a
  // pending timer confirms.
  readDone = true;
  ASSERT_TRUE(spinUntil([&] { return scheduler.pendingCount() == 1; }));  // holding, with its time limit
  EXPECT_EQ(clipboard.text(), QStringLiteral("first"));
  clipboard.simulateRead();  // the target's
  ASSERT_TRUE(spinUntil([&] { return clipboard.text() == QStringLiteral("second"); }));
}

TEST_F(ClipboardServiceTest, FailedShortcutIsLoggedAndTheNextDeliveryGoesOn) {
  keys.failPaste(true);
  service->copyAndPaste(QStringLiteral("first"));
  // Typing follows without a simulated read and without the clock passing the limit, so a failed
  // shortcut leaves no hold behind.
  service->typeText(QStringLiteral("x"));
  scheduler.advance(50ms);
  ASSERT_TRUE(waitForKeyEvents(2));
  EXPECT_EQ(keyEvents(), (QStringList{QStringLiteral("paste"), QStringLiteral("type:x")}));
  EXPECT_EQ(errors(), QStringList{QStringLiteral("Failed to send the paste shortcut: no keyboard")});
  // The "simulated" line is written after a failure as well, so it cannot be taken as proof of
  // success; the error line tells the two apart.
  EXPECT_TRUE(info().contains(QStringLiteral("Ctrl+V simulated")));
}

// The line after a failed attempt names the chord that was tried: a terminal's is never called Ctrl+V.
TEST_F(ClipboardServiceTest, AFailedTerminalShortcutIsLoggedAsTheChordTried) {
  keys.setPasteChord(QStringLiteral("Ctrl+Shift+V"));
  keys.failPaste(true);
  service->copyAndPaste(QStringLiteral("first"));
  scheduler.advance(50ms);
  ASSERT_TRUE(waitForKeyEvents(1));
  // The service becomes idle without a read and without the typing fallback, as no text was
  // offered to the terminal.
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(errors(), QStringList{QStringLiteral("Failed to send the paste shortcut: no keyboard")});
  EXPECT_TRUE(info().contains(QStringLiteral("Ctrl+Shift+V simulated"))) << info().join(QLatin1Char('|')).toStdString();
  EXPECT_FALSE(info().contains(QStringLiteral("Ctrl+V simulated")));
}

TEST_F(ClipboardServiceTest, DeliveriesRunInTheOrderTheyWereAsked) {
  service->copyAndPaste(QStringLiteral("one"));
  service->typeText(QStringLiteral("two"));
  service->copyAndPaste(QStringLiteral("three"));
  scheduler.advance(50ms);
  ASSERT_TRUE(waitForKeyEvents(1));
  spinUntil([] { return false; }, 20ms);
  EXPECT_EQ(keyEvents(), QStringList{QStringLiteral("paste")});  // typing waits for the paste's hold
  clipboard.simulateRead();
  // Typing neither waits for the clock nor holds the clipboard, so one read is enough to let both
  // the typing and the filling for the third delivery go ahead.
  ASSERT_TRUE(waitForKeyEvents(2));
  ASSERT_TRUE(spinUntil([&] { return clipboard.text() == QStringLiteral("three"); }));
  scheduler.advance(50ms);
  ASSERT_TRUE(waitForKeyEvents(3));
  EXPECT_EQ(keyEvents(), (QStringList{QStringLiteral("paste"), QStringLiteral("type:two"), QStringLiteral("paste")}));
}

// --- typing ----------------------------------------------------------------------------------------------------

TEST_F(ClipboardServiceTest, TypingSendsTwentyUnitsPerChunkWithAPauseBetween) {
  struct Case {
    QString text;
    int chunks;
  };
  const QString twenty(20, QLatin1Char('a'));
  // The cases sit on the chunk borders: 20 units fit in one chunk, 21 need two and 41 need three.
  // Empty text sends nothing but still writes its log line.
  for (const Case& c : {Case{QString(), 0}, Case{twenty, 1}, Case{twenty + QStringLiteral("b"), 2},
                        Case{twenty + twenty + QStringLiteral("c"), 3}}) {
    SCOPED_TRACE(c.text.toStdString());
    // The fake keeps the events of earlier rounds, so a round is judged by the difference.
    const int before = keyEvents().size();
    {
      std::lock_guard lock(pausesMutex);
      pauses.clear();
    }
    log.clear();
    service->typeText(c.text);
    ASSERT_TRUE(spinUntil([&] { return info().size() == 1; }));
    EXPECT_EQ(keyEvents().size() - before, c.chunks);
    // Pauses fall between chunks and not after the last one: 41 units give three chunks and two
    // pauses of 5 ms. The max() keeps empty text from asking for a vector of size -1.
    EXPECT_EQ(recordedPauses(), std::vector<std::chrono::milliseconds>(std::max(c.chunks - 1, 0), 5ms));
    EXPECT_EQ(info(), QStringList{QStringLiteral("Direct input completed (%1 chars)").arg(c.text.size())});
    ASSERT_TRUE(waitIdle());
  }
}

TEST_F(ClipboardServiceTest, TypingDropsControlsButCountsTheWholeText) {
  // Ten units, of which seven are typed: the escape, the carriage return and the delete are
  // dropped, while the line feed stays. With its escape gone, "[A" is plain text and not a cursor
  // key. The log still says 10 chars.
  const QString text = QStringLiteral("rm\x1b[A\r\nok\x7f");
  service->typeText(text);
  ASSERT_TRUE(spinUntil([&] { return info().size() == 1; }));
  EXPECT_EQ(keyEvents(), QStringList{QStringLiteral("type:rm[A\nok")});
  EXPECT_EQ(info(), QStringList{QStringLiteral("Direct input completed (%1 chars)").arg(text.size())});
}

TEST_F(ClipboardServiceTest, LostChunkIsNamedAndTheWholeTextStaysOnTheClipboard) {
  // Chunks count from 0, so this is the second one, units 20 to 39 in the log line below.
  keys.failChunk(1);
  const QString text = QString(20, QLatin1Char('a')) + QString(20, QLatin1Char('b')) + QStringLiteral("c");
  service->typeText(text);
  ASSERT_TRUE(spinUntil([&] { return !info().isEmpty(); }));
  EXPECT_EQ(keyEvents().size(), 3);  // typing went on after the failure
  EXPECT_EQ(recordedPauses().size(), 1u);  // no pause after the failed chunk
  EXPECT_EQ(errors(), (QStringList{QStringLiteral("Direct input lost units 20 to 39 of 41: no spare keycode"),
                                   QStringLiteral("Direct input incomplete; the whole text is on the clipboard")}));
  // The clipboard gets the whole text and not just the lost part, because the gap lies in the
  // middle of what was already typed.
  EXPECT_EQ(clipboard.text(), text);
  EXPECT_EQ(info(), QStringList{QStringLiteral("Direct input completed (41 chars)")});
}

// The target window lost the focus between two sends: nothing more is sent, and nothing claims success.
TEST_F(ClipboardServiceTest, TypingStopsWhenTheTargetLosesTheFocusAndLeavesTheRestOnTheClipboard) {
  int stopped = 0;
  QObject::connect(service.get(), &ClipboardService::deliveryStopped, [&] { ++stopped; });
  // The third send finds the target gone, after two chunks of 20 units have been typed.
  keys.loseTargetAt(2);
  // The literals are split after \x01 because a hex escape takes as many digits as follow, and the
  // d would become part of it. The control character is missing from the rest expected on the
  // clipboard, so that rest is already filtered.
  const QString text = QString(20, QLatin1Char('a')) + QString(20, QLatin1Char('b')) + QStringLiteral("c\x01") +
                       QStringLiteral("d") + QString(20, QLatin1Char('e'));
  service->typeText(text);
  ASSERT_TRUE(spinUntil([&] { return stopped == 1; }));
  EXPECT_EQ(keyEvents(), (QStringList{QStringLiteral("type:") + QString(20, QLatin1Char('a')),
                                      QStringLiteral("type:") + QString(20, QLatin1Char('b')),
                                      QStringLiteral("type:target changed")}));
  // The target is chosen once for the whole delivery. Choosing it anew for each chunk would send
  // the rest of the text to whichever window came to the front.
  EXPECT_EQ(keys.deliveriesBegun(), 1);
  EXPECT_EQ(clipboard.text(), QStringLiteral("cd") + QString(20, QLatin1Char('e'))) << "what was not typed";
  EXPECT_EQ(errors(), QStringList{QStringLiteral("Delivery stopped: the target window changed")});
  EXPECT_TRUE(info().isEmpty()) << info().join(QLatin1Char('|')).toStdString();
  ASSERT_TRUE(waitIdle());

  // The next delivery takes the window in front then as its target.
  service->typeText(QStringLiteral("next"));
  ASSERT_TRUE(spinUntil([&] { return keys.deliveriesBegun() == 2; }));
}

TEST_F(ClipboardServiceTest, PasteIntoAWindowThatLostTheFocusSendsNoShortcut) {
  int stopped = 0;
  QObject::connect(service.get(), &ClipboardService::deliveryStopped, [&] { ++stopped; });
  // Already the first send finds the target gone, so the paste stops before its chord.
  keys.loseTargetAt(0);
  service->copyAndPaste(QStringLiteral("hello"));
  scheduler.advance(ClipboardService::pasteDelay);
  ASSERT_TRUE(spinUntil([&] { return stopped == 1; }));
  EXPECT_EQ(keyEvents(), QStringList{QStringLiteral("paste:target changed")});
  EXPECT_TRUE(pastedClipboard.isEmpty());
  // The text stays on the clipboard, so the user can still paste it by hand.
  EXPECT_EQ(clipboard.text(), QStringLiteral("hello"));
  EXPECT_EQ(errors(), QStringList{QStringLiteral("Delivery stopped: the target window changed")});
  EXPECT_FALSE(info().contains(QStringLiteral("Ctrl+V simulated")));
  ASSERT_TRUE(waitIdle());
}

// Each delivery reads the text before the caret when it starts (after the one before it is done), and goes in
// with a space when the two would run together.
TEST_F(ClipboardServiceTest, ADeliveryThatWouldRunOnFromTheTextBeforeTheCaretGetsASpace) {
  QStringList before = {QStringLiteral("see you tomorrow"), QStringLiteral("明日の"), QString()};
  // The reader keeps the callbacks instead of answering, so the test decides when each read ends
  // and with what text.
  std::vector<std::function<void(std::optional<QString>)>> reads;
  service->setCaretTextReader([&](std::function<void(std::optional<QString>)> done) { reads.push_back(done); });
  service->typeText(QStringLiteral("the meeting"));
  service->typeText(QStringLiteral("会議"));
  service->copyAndPaste(QStringLiteral("next"));
  ASSERT_EQ(reads.size(), 1u) << "the second waits for the first";
  // "tomorrow" and "the" would run together, so a space goes in front. The Japanese pair answered
  // next needs none.
  reads[0](before[0]);
  ASSERT_TRUE(spinUntil([&] { return reads.size() == 2; }));
  reads[1](before[1]);
  ASSERT_TRUE(spinUntil([&] { return reads.size() == 3; }));
  // No value means that the text before the caret could not be read, and the service then adds
  // nothing rather than guessing.
  reads[2](std::nullopt);  // unreadable: as it is
  scheduler.advance(ClipboardService::pasteDelay);
  ASSERT_TRUE(waitForKeyEvents(3));
  EXPECT_EQ(keyEvents(), (QStringList{QStringLiteral("type: the meeting"), QStringLiteral("type:会議"),
                                      QStringLiteral("paste")}));
  EXPECT_EQ(pastedClipboard, QStringList{QStringLiteral("next")});
}

// A read begun ahead (while the delegate waits out its delivery delay) serves the next delivery: ended before it,
// it is used at once; still running, the delivery waits for its end; older than the limit, the delivery reads anew.
TEST_F(ClipboardServiceTest, ACaretReadBegunAheadServesTheNextDelivery) {
  std::vector<std::function<void(std::optional<QString>)>> reads;
  service->setCaretTextReader([&](std::function<void(std::optional<QString>)> done) { reads.push_back(done); });

  service->readCaretAhead();
  ASSERT_EQ(reads.size(), 1u);
  reads[0](QStringLiteral("see you"));
  service->typeText(QStringLiteral("then"));
  ASSERT_TRUE(waitForKeyEvents(1));
  // Still one read: the delivery used the finished answer instead of asking again.
  EXPECT_EQ(reads.size(), 1u);
  ASSERT_TRUE(waitIdle());

  service->readCaretAhead();
  service->typeText(QStringLiteral("now"));
  QCoreApplication::processEvents();
  EXPECT_EQ(keyEvents().size(), 1) << "the delivery waits for the read";
  ASSERT_EQ(reads.size(), 2u);
  reads[1](QStringLiteral("ok"));
  ASSERT_TRUE(waitForKeyEvents(2));
  ASSERT_TRUE(waitIdle());

  service->readCaretAhead();
  // One millisecond past the limit. This read ahead has not been answered either, and its age
  // alone is enough to give it up.
  scheduler.advance(ClipboardService::caretReadAheadLimit + 1ms);
  service->typeText(QStringLiteral("late"));
  // Two reads belong to this round: the one begun ahead, which is left unanswered, and the fresh
  // one that the delivery starts.
  ASSERT_EQ(reads.size(), 4u) << "a stale read is not used";
  // An empty answer means that nothing stands before the caret, so no space is added.
  reads[3](QString());
  ASSERT_TRUE(waitForKeyEvents(3));
  EXPECT_EQ(keyEvents(), (QStringList{QStringLiteral("type: then"), QStringLiteral("type: now"),
                                      QStringLiteral("type:late")}));
}

TEST_F(ClipboardServiceTest, KeymapIsRestoredOnceTypingHasRestedForASecond) {
  service->typeText(QStringLiteral("漢"));
  ASSERT_TRUE(waitIdle());
  // Short of the second on purpose. The next typing starts the rest period again, so the 1800 ms
  // that pass in total do not trigger the restore.
  scheduler.advance(900ms);
  service->typeText(QStringLiteral("字"));  // typing again keeps the bindings
  ASSERT_TRUE(waitIdle());
  scheduler.advance(900ms);
  spinUntil([] { return false; }, 20ms);
  EXPECT_FALSE(keyEvents().contains(QStringLiteral("restore")));
  // Completes 1000 ms since the second typing ended.
  scheduler.advance(100ms);
  ASSERT_TRUE(spinUntil([&] { return keyEvents().contains(QStringLiteral("restore")); }));
  EXPECT_EQ(keyEvents(), (QStringList{QStringLiteral("type:漢"), QStringLiteral("type:字"), QStringLiteral("restore")}));
}

// --- a dictation's stage times ---------------------------------------------------------------------------------

// The dictation's stages as the delegate hands them over (release to delivery start, with the engine's work): the
// delivery adds the moment its keys went out and writes the one line, every stage in order, without the text.
TEST_F(ClipboardServiceTest, ADictationsStageLineIsWrittenOnceInOrderWithoutTheText) {
  using Stage = DictationStages::Stage;
  const QString text = QStringLiteral("secret words");
  for (const bool typed : {false, true}) {
    SCOPED_TRACE(typed ? "typed" : "pasted");
    log.clear();
    DictationStages stages;
    // The release is placed 400 ms in the past and the stages follow 20 ms apart, so "stop" should
    // read 20 and "delivery started" 140. The service adds "sent" itself from the real clock,
    // which makes it at least 400.
    auto at = DictationStages::Clock::now() - 400ms;
    for (Stage stage : {Stage::keyReleased, Stage::stopped, Stage::captureReleased, Stage::bufferTaken,
                        Stage::transcribeSent, Stage::answered, Stage::cleanedUp, Stage::deliveryStarted}) {
      stages.mark(stage, at);
      at += 20ms;
    }
    stages.setEngineProcessingMs(12);
    if (typed) {
      service->typeText(text, stages);
    } else {
      service->copyAndPaste(text, stages);
      scheduler.advance(50ms);
      ASSERT_TRUE(waitForKeyEvents(1));
      // Waits for the line about the sent chord, since a read before the chord is out would not
      // end the hold.
      ASSERT_TRUE(spinUntil([&] { return info().size() == 2; }));
      clipboard.simulateRead();
    }
    ASSERT_TRUE(waitIdle());
    // The stage line goes to the debug level, apart from the info lines that the other tests
    // count.
    const QStringList lines = log.messages(LogLevel::Debug);
    ASSERT_EQ(lines.size(), 1);
    const QString& line = lines.first();
    EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
    EXPECT_TRUE(line.startsWith(QStringLiteral("Dictation stages (ms after the key release): "))) << line.toStdString();
    EXPECT_TRUE(line.endsWith(QStringLiteral("; engine work 12 ms"))) << line.toStdString();
    // Each stage named in the order a dictation passes them, each later than the one before.
    double previous = 0;
    // Each search starts behind the previous name, so a stage out of order is not found and the
    // test fails.
    qsizetype from = 0;
    for (const char* name : {"stop", "capture released", "buffer taken", "transcribe sent", "answer",
                             "clean-up done", "delivery started", "sent"}) {
      SCOPED_TRACE(name);
      const QString key = QString::fromLatin1(name) + QLatin1Char(' ');
      const qsizetype found = line.indexOf(key, from);
      ASSERT_GE(found, 0) << line.toStdString();
      from = found + key.size();
      bool ok = false;
      // The number runs from behind the name up to the next comma or semicolon.
      const double ms = line.mid(from).section(QRegularExpression(QStringLiteral("[,;]")), 0, 0).toDouble(&ok);
      ASSERT_TRUE(ok) << line.toStdString();
      EXPECT_GT(ms, previous);
      previous = ms;
    }
    EXPECT_GE(previous, 400.0);  // the keys went out now, 400 ms after the release
  }
}

// --- without the right to send keys ----------------------------------------------------------------------------

TEST_F(ClipboardServiceTest, WithoutKeysBothDeliveriesLeaveTheTextOnTheClipboardAndExplain) {
  probe.sendKeys = false;
  alerts.answer = 1;  // "OK"
  service->copyAndPaste(QStringLiteral("pasted"));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(clipboard.text(), QStringLiteral("pasted"));
  EXPECT_EQ(info(), QStringList{QStringLiteral("Text copied to clipboard")});
  EXPECT_EQ(errors(), QStringList{QStringLiteral("Accessibility not granted — clipboard copy only, paste skipped")});

  log.clear();
  service->typeText(QStringLiteral("typed"));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(clipboard.text(), QStringLiteral("typed"));
  EXPECT_TRUE(info().isEmpty());
  EXPECT_EQ(errors(), QStringList{QStringLiteral("Accessibility not granted — direct input unavailable")});

  // Two seconds lie well past the paste delay, the hold limit and the keymap rest, so a send that
  // was scheduled despite the missing right would show up here.
  scheduler.advance(2s);
  spinUntil([] { return false; }, 20ms);
  EXPECT_TRUE(keyEvents().isEmpty());
  // One alert for each of the two deliveries; the second is not suppressed because the first was
  // shown.
  ASSERT_EQ(alerts.shown.size(), 2u);
  EXPECT_EQ(alerts.shown[0].message, QStringLiteral("アクセシビリティ権限が必要です"));
  EXPECT_EQ(alerts.shown[0].buttons, (QStringList{QStringLiteral("設定を開く"), QStringLiteral("OK")}));
  EXPECT_TRUE(alerts.shown[0].informativeText.contains(QStringLiteral("Ctrl+V")));
  // The answer was button 1, "OK", which just closes the alert.
  EXPECT_TRUE(panels.opened.empty());
}

TEST_F(ClipboardServiceTest, AlertsFirstButtonOpensAccessibilitySettings) {
  probe.sendKeys = false;
  // Index 0 is the button that opens the settings, the first in the list checked in the test
  // above.
  alerts.answer = 0;
  service->copyAndPaste(QStringLiteral("x"));
  ASSERT_TRUE(waitIdle());
  EXPECT_EQ(panels.opened, std::vector<SettingsPanel>{SettingsPanel::accessibility});
}

}  // namespace
}  // namespace sorvane::delivery
