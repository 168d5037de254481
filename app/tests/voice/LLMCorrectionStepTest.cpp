/*
 * Drives a correction step against a fake language-model client and checks what comes back, what
 * was sent and which statuses were shown. The fixture's run() blocks until the coroutine ends and
 * works on one in-memory set of settings, log and client, so a test that needs a particular answer
 * scripts it before the call that consumes it. Tests then read the recorded requests and the
 * collected statuses. A parameterised suite replays sequences of outcomes on one step to pin down
 * when repeated failures pause it.
 */
#include "src/voice/LLMCorrectionStep.h"

#include "FakeLLMCorrectionService.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "src/core/AppSettings.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotask.h>

namespace sorvane {
namespace {

using test::FakeLLMCorrectionService;
using Outcome = LLMCorrectionStep::Outcome;
using Status = std::optional<VoiceSessionStatus>;

class LLMCorrectionStepTest : public ::testing::Test {
 protected:
  // Spins the event loop until the step is done, so the caller gets a finished outcome and not a
  // task. Statuses pile up in one list for the whole test, so a test with several runs has to
  // compare sizes or the full history.
  Outcome run(QString text, bool handsFree = false, bool enabled = true) {
    return QCoro::waitFor(step.run(std::move(text), handsFree, enabled, settings,
                                   [this](Status s) { statuses.push_back(s); }, provider));
  }

  // Declared before its users because members are built in order: the settings take these
  // defaults, and the step takes the client and the log.
  platform::MemoryUserDefaults defaults;
  AppSettings settings{defaults};
  platform::FakeSystemLog log;
  std::shared_ptr<FakeLLMCorrectionService> client = std::make_shared<FakeLLMCorrectionService>();
  LLMCorrectionStep step{client, platform::Logger(QStringLiteral("VoiceInputService"), log)};
  // A nullopt entry is a cleared status, so a run that gets past the early return leaves the pair
  // formatting, nullopt.
  std::vector<Status> statuses;
  LLMCorrectionStep::ContextProvider provider;
};

TEST_F(LLMCorrectionStepTest, DisabledOrEmptyReturnAtOnceWithoutStatus) {
  EXPECT_EQ(run(QStringLiteral("raw"), false, /*enabled=*/false), (Outcome{QStringLiteral("raw"), {}}));
  EXPECT_EQ(run(QString()), (Outcome{QString(), {}}));
  EXPECT_TRUE(statuses.empty());
  EXPECT_TRUE(client->requests().empty());
}

// Whitespace is not treated like an empty text: the step still shows formatting, awaits the
// provider and clears the status, but sends no request. The input comes back with its blanks
// intact and without statistics.
TEST_F(LLMCorrectionStepTest, BlankInputAwaitsContextClearsStatusAndSendsNothing) {
  int contextCalls = 0;
  provider = [&]() -> QCoro::Task<std::optional<DeepContextData>> {
    ++contextCalls;
    co_return std::nullopt;
  };
  EXPECT_EQ(run(QStringLiteral(" \n ")), (Outcome{QStringLiteral(" \n "), {}}));
  EXPECT_EQ(contextCalls, 1);
  EXPECT_EQ(statuses, (std::vector<Status>{VoiceSessionStatus::formatting, std::nullopt}));
  EXPECT_TRUE(client->requests().empty());
}

TEST_F(LLMCorrectionStepTest, CorrectedTextReplacesInputWithStatistics) {
  provider = []() -> QCoro::Task<std::optional<DeepContextData>> {
    co_return DeepContextData{QStringLiteral("screen"), std::nullopt};
  };
  client->scriptCorrected(QStringLiteral("Fixed text.\n"), 42);
  const Outcome out = run(QStringLiteral("fixd txt\n\n"), /*handsFree=*/true);
  EXPECT_EQ(out.text, QStringLiteral("Fixed text.\n"));  // as received, untrimmed
  ASSERT_TRUE(out.stats);
  // "fixd txt" is 4 + 1 + 3 = 8 characters and "Fixed text." is 5 + 1 + 5 = 11; 42 is the scripted
  // time passed through.
  EXPECT_EQ(*out.stats, (LLMCorrectionStats{8, 11, 42}));  // trailing line breaks not counted
  ASSERT_EQ(client->requests().size(), 1);
  const CorrectRequest& req = client->requests().front();
  EXPECT_EQ(req.rawText, QStringLiteral("fixd txt\n\n"));
  EXPECT_EQ(req.mode, QStringLiteral("handsfree"));
  EXPECT_EQ(req.task, QStringLiteral("selfCorrect"));
  EXPECT_EQ(req.context, (DeepContextData{QStringLiteral("screen"), std::nullopt}));
  EXPECT_EQ(client->labels().front(), QStringLiteral("LLM correction"));
  EXPECT_EQ(statuses, (std::vector<Status>{VoiceSessionStatus::formatting, std::nullopt}));
}

TEST_F(LLMCorrectionStepTest, MissingProcessingTimeCountsAsZeroAndModeIsPtt) {
  client->scriptCorrected(QStringLiteral("b"));
  const Outcome out = run(QStringLiteral("a"));
  ASSERT_TRUE(out.stats);
  EXPECT_EQ(out.stats->processingTimeMs, 0u);
  EXPECT_EQ(client->requests().front().mode, QStringLiteral("ptt"));
}

TEST_F(LLMCorrectionStepTest, CustomInstructionUpTo2000ScalarsIsSentLongerIsLeftOut) {
  struct Case {
    QString stored;
    std::optional<QString> sent;
  };
  // 1999 letters plus one emoji are 2001 UTF-16 units, so a limit measured with QString::size()
  // would refuse this text. The two line breaks stay outside the count but are still sent, since
  // the expected value is the stored text unchanged.
  const QString at2000 = QString(1999, QLatin1Char('i')) + QStringLiteral("\U0001F600\n\n");  // 2000 scalars
  const QString over = QString(2001, QLatin1Char('i'));
  for (const Case& c : {Case{at2000, at2000}, Case{over, std::nullopt}, Case{QStringLiteral("  "), std::nullopt}}) {
    // Stored after the step was built, so the instruction has to be looked up during run() and not
    // at construction.
    defaults.setObject(QString::fromLatin1(SettingsKey::customInstruction), c.stored);
    client->scriptCorrected(QStringLiteral("ok"));
    EXPECT_EQ(run(QStringLiteral("x")).text, QStringLiteral("ok"));  // the correction still runs
    EXPECT_EQ(client->requests().back().customInstruction, c.sent) << c.stored.size();
  }
}

// The failure streak: declined and unavailable count, a non-blank correction resets, cancelled and blank answers
// neither count nor reset; two in a row pause the step for good.
struct StreakCase {
  const char* name;
  std::vector<LLMCorrectionOutcome> outcomes;
  int requestsAfterwards;  // requests made by two further calls
};
// Without this, gtest would print a failing parameter as raw bytes.
void PrintTo(const StreakCase& c, std::ostream* os) { *os << c.name; }

class LLMStreakTest : public LLMCorrectionStepTest, public ::testing::WithParamInterface<StreakCase> {};

const LLMCorrectionOutcome kDeclined{LLMCorrectionOutcome::Declined{}};
const LLMCorrectionOutcome kUnavailable{LLMCorrectionOutcome::Unavailable{}};
const LLMCorrectionOutcome kCancelled{LLMCorrectionOutcome::Cancelled{}};
// Only whitespace, so it is handled as blank even though the client reports a correction and a
// time.
const LLMCorrectionOutcome kBlank{LLMCorrectionOutcome::Corrected{QStringLiteral(" \n"), 5}};
const LLMCorrectionOutcome kFixed{LLMCorrectionOutcome::Corrected{QStringLiteral("fixed"), 5}};

// Replays the sequence on one step, since the streak is carried from call to call, then probes it
// with two more calls. Declined, fixed, declined takes the streak through 1, 0, 1, so both probes
// are sent; declined, cancelled, declined goes 1, 1, 2 and neither is.
TEST_P(LLMStreakTest, PausesAfterTwoFailuresInARow) {
  for (const auto& o : GetParam().outcomes) {
    client->script(o);
    const Outcome out = run(QStringLiteral("raw"));
    if (o == kFixed) continue;
    EXPECT_EQ(out, (Outcome{QStringLiteral("raw"), {}}));  // every failure gives the input back
  }
  const auto before = client->requests().size();
  const auto statusesBefore = statuses.size();
  client->scriptCorrected(QStringLiteral("later"));
  client->scriptCorrected(QStringLiteral("later"));
  run(QStringLiteral("raw"));
  run(QStringLiteral("raw"));
  EXPECT_EQ(client->requests().size() - before, GetParam().requestsAfterwards);
  if (GetParam().requestsAfterwards == 0) {
    EXPECT_EQ(statuses.size(), statusesBefore);  // a paused step shows no status either
    // Comparing the whole list also proves that the pause is logged once and not again by the
    // probes.
    EXPECT_EQ(log.messages(platform::LogLevel::Default),
              QStringList{QStringLiteral("LLM correction paused after 2 consecutive failures")});
  } else {
    EXPECT_TRUE(log.messages(platform::LogLevel::Default).isEmpty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, LLMStreakTest,
    ::testing::Values(StreakCase{"declined_twice", {kDeclined, kDeclined}, 0},
                      StreakCase{"declined_then_unavailable", {kDeclined, kUnavailable}, 0},
                      StreakCase{"one_failure", {kUnavailable}, 2},
                      StreakCase{"success_between_failures_restarts", {kDeclined, kFixed, kDeclined}, 2},
                      StreakCase{"cancelled_does_not_reset", {kDeclined, kCancelled, kDeclined}, 0},
                      StreakCase{"blank_does_not_reset", {kDeclined, kBlank, kUnavailable}, 0},
                      StreakCase{"cancelled_does_not_count", {kCancelled, kCancelled, kDeclined}, 2},
                      StreakCase{"blank_does_not_count", {kBlank, kBlank}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LLMCorrectionStepTest, BlankCorrectionNeverErasesTheDictation) {
  client->script(kBlank);
  EXPECT_EQ(run(QStringLiteral("keep me")), (Outcome{QStringLiteral("keep me"), {}}));
  EXPECT_EQ(statuses, (std::vector<Status>{VoiceSessionStatus::formatting, std::nullopt}));
}

TEST_F(LLMCorrectionStepTest, StreakOutlivesTheStepWhileARequestIsInFlight) {
  client->hold();
  std::optional<Outcome> out;
  auto pending = std::make_unique<LLMCorrectionStep>(client, platform::Logger(QStringLiteral("x"), log));
  // QCoro tasks start eagerly, so this call has already reached the held client when the step is
  // destroyed. The empty status callback and provider must both be tolerated.
  auto task = pending->run(QStringLiteral("raw"), false, true, settings, {}, {});
  // After this the suspended coroutine must not reach anything through the step; what it needs on
  // resuming has to be kept alive elsewhere.
  pending.reset();  // the owner goes away mid-request
  client->release();
  out = QCoro::waitFor(task);
  EXPECT_EQ(out, (Outcome{QStringLiteral("raw"), {}}));
}

}  // namespace
}  // namespace sorvane
