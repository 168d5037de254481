// The usage event of one dictation: what build() yields from the figures fed in, the cases that yield none, the
// clamping, the latency median and the target application.

#include "src/online/UsageEventBuilder.h"
#include "src/online/RelayConfig.h"

#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/FakeSystemLog.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace sorvane {
namespace {

using platform::LogLevel;

// A fixed UTC start, so that durations come out as exact figures whatever the machine's clock or
// time zone.
const QDateTime kStart = QDateTime(QDate(2025, 1, 31), QTime(9, 30, 0), Qt::UTC);

class UsageEventBuilderTest : public ::testing::Test {
 protected:
  // Builders made here share the fixture's config and log but have their own start state. The
  // default frontmost is an empty function, so a test that calls captureTargetApp() passes its
  // own.
  UsageEventBuilder make(std::optional<QString> hash = QStringLiteral("hash-1"), EngineKind engine = EngineKind::speechmatics,
                         UsageEventBuilder::FrontmostApplication frontmost = {}) {
    return UsageEventBuilder(kStart, std::move(hash), engine, std::move(frontmost), &config_, log_);
  }
  QStringList debugLines() const { return log_.messages(LogLevel::Debug); }

  platform::FakeSystemLog log_;
  platform::FakeBundleInfo info_{{{QStringLiteral("RelayClientId"), QStringLiteral("client-7")},
                                  {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4.0")},
                                  {QStringLiteral("CFBundleVersion"), QStringLiteral("12")}}};
  // Built from info_ and log_, so it has to stay declared below them: members are initialised in
  // declaration order.
  online::RelayConfig config_{info_, online::RelaySecrets{QStringLiteral("salt"), std::nullopt}, log_};
};

TEST_F(UsageEventBuilderTest, AnEventCarriesTheFiguresTheClientAndALowerCaseSession) {
  UsageEventBuilder builder = make(QStringLiteral("hash-1"), EngineKind::speechmatics,
                                   [] { return FocusedAppInfo{QStringLiteral("org.gnome.TextEditor"), QStringLiteral("Text Editor")}; });
  builder.captureTargetApp();
  builder.recordSegment(12, 300);
  // A segment without a latency still counts its characters, 12 + 8 = 20, but adds nothing to the
  // median, which stays at 300.
  builder.recordSegment(8, std::nullopt);
  builder.addProcessingTime(40);
  builder.recordLLMCall(20, 22, 90);
  // The stop at 2.5 s sets the audio duration, while the time given to build() at 4 s only sets
  // endedAt.
  builder.markRecordingStopped(kStart.addMSecs(2500));
  const std::optional<UsageEvent> event = builder.build(kStart.addSecs(4));
  ASSERT_TRUE(event);
  EXPECT_EQ(event->userHash, QStringLiteral("hash-1"));
  // The anchors also rule out the braces that QUuid::toString() adds by default.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                  .match(event->sessionId)
                  .hasMatch())
      << event->sessionId.toStdString();
  EXPECT_EQ(event->startedAt, kStart);
  EXPECT_EQ(event->endedAt, kStart.addSecs(4));
  EXPECT_EQ(event->characterCount, 20u);
  EXPECT_EQ(event->audioDurationMs, 2500u);
  EXPECT_EQ(event->processingTimeMs, 40u);
  EXPECT_EQ(event->engine, QStringLiteral("speechmatics"));
  EXPECT_EQ(event->appBundleId, QStringLiteral("org.gnome.TextEditor"));
  EXPECT_EQ(event->appName, QStringLiteral("Text Editor"));
  // Joined from the two version entries of info_, the build number in parentheses.
  EXPECT_EQ(event->clientVersion, QStringLiteral("1.4.0 (12)"));
  EXPECT_EQ(event->clientId, QStringLiteral("client-7"));
  EXPECT_EQ(event->segmentCount, 2u);
  EXPECT_EQ(event->sttStreamLatencyMs, 300u);
  EXPECT_EQ(event->llmProvider, QStringLiteral("onlineGemini"));
  EXPECT_EQ(event->llmCallCount, 1u);
  EXPECT_EQ(event->llmCharsIn, 20u);
  EXPECT_EQ(event->llmCharsOut, 22u);
  EXPECT_EQ(event->llmProcessingTimeMs, 90u);
  // A fresh builder draws a session id of its own, even with the same start time and hash.
  EXPECT_NE(make().sessionId(), builder.sessionId());
}

TEST_F(UsageEventBuilderTest, NoSegmentsOrNoUserHashBuildNothingAndSayWhyAtDebugLevel) {
  // The hash is present here, so the missing segment alone stops the event.
  EXPECT_FALSE(make().build(kStart));
  EXPECT_EQ(debugLines(), QStringList{"Skip UsageEvent — no recognized segments"});
  // Cleared so that the next comparison sees just the line of the second build().
  log_.clear();
  UsageEventBuilder noHash = make(std::nullopt);
  // With a segment recorded, the missing hash is the one remaining reason to build nothing.
  noHash.recordSegment(5, std::nullopt);
  EXPECT_FALSE(noHash.build(kStart));
  EXPECT_EQ(debugLines(), QStringList{"Skip UsageEvent — user_hash unavailable"});
  EXPECT_TRUE(log_.messages(LogLevel::Info).isEmpty());
}

TEST_F(UsageEventBuilderTest, SegmentsCountNegativeCharactersAsZeroAndKeepOnlyPositiveLatencies) {
  UsageEventBuilder builder = make();
  // Negative characters add 0 but the segment itself is counted, so the totals are 2 segments and
  // 0 + 3 characters. Latencies of 0 and -20 are left out of the list rather than clamped, as a
  // stored 0 would pull the median down.
  builder.recordSegment(-5, 0);
  builder.recordSegment(3, -20);
  const UsageEvent event = *builder.build(kStart);
  EXPECT_EQ(event.segmentCount, 2u);
  EXPECT_EQ(event.characterCount, 3u);
  EXPECT_EQ(event.sttStreamLatencyMs, 0u);
  EXPECT_TRUE(builder.latencies().isEmpty());
}

TEST_F(UsageEventBuilderTest, TheLatencyIsTheMedianRoundedUp) {
  const struct {
    QList<int64_t> latencies;
    // {100, 301} has a mean of 200.5 and gives 201. {900, 100, 200} is out of order on purpose:
    // its middle value by size is 200, while the middle one by arrival is 100.
    uint32_t median;
  } cases[] = {{{100, 300}, 200}, {{100, 301}, 201}, {{900, 100, 200}, 200}, {{7}, 7}};
  for (const auto& c : cases) {
    // A new builder for each case keeps the latencies of one out of the median of the next.
    UsageEventBuilder builder = make();
    for (int64_t latency : c.latencies) builder.recordSegment(1, latency);
    EXPECT_EQ(builder.build(kStart)->sttStreamLatencyMs, c.median) << c.latencies.size();
  }
}

TEST_F(UsageEventBuilderTest, LeavingTheOnlineEngineForgetsItsLatenciesAndTheEventNamesTheLastEngine) {
  UsageEventBuilder builder = make();
  builder.recordSegment(1, 100);
  builder.setEngine(EngineKind::speechmatics);
  // build() leaves the builder usable, so the same one can be built again after the next engine
  // change.
  EXPECT_EQ(builder.build(kStart)->sttStreamLatencyMs, 100u) << "switching to the online kind keeps them";
  // Moving to another engine drops the 100 ms recorded so far, and the event takes the engine set
  // last, not the one given at construction.
  builder.setEngine(EngineKind::parlet);
  const UsageEvent event = *builder.build(kStart);
  EXPECT_EQ(event.sttStreamLatencyMs, 0u);
  EXPECT_EQ(event.engine, QStringLiteral("parlet"));
}

TEST_F(UsageEventBuilderTest, TheAudioDurationRunsToTheFirstStopAndNeverBelowZero) {
  UsageEventBuilder builder = make();
  builder.recordSegment(1, std::nullopt);
  builder.markRecordingStopped(kStart.addMSecs(1200));
  // The second stop is ignored: the duration stays at 1200 ms although this call and the build
  // come later.
  builder.markRecordingStopped(kStart.addMSecs(5000));
  EXPECT_EQ(builder.recordingStoppedAt(), kStart.addMSecs(1200));
  EXPECT_EQ(builder.build(kStart.addSecs(9))->audioDurationMs, 1200u);

  // Without a stop, the duration runs to the time passed in. An end three seconds before the start
  // gives 0 rather than a negative number, which would wrap to a huge value in an unsigned field.
  UsageEventBuilder early = make();
  early.recordSegment(1, std::nullopt);
  EXPECT_EQ(early.build(kStart.addSecs(-3))->audioDurationMs, 0u);
  // Asked directly, the duration so far is available before any stop or build, in whole
  // milliseconds.
  EXPECT_EQ(early.audioDurationMs(kStart.addMSecs(1999)), 1999);
}

TEST_F(UsageEventBuilderTest, CountersSaturateAtTheUnsigned32BitMaximum) {
  UsageEventBuilder builder = make();
  // Five thousand million is above the limit of 4294967295. Plain narrowing would wrap it to
  // 705032704, a figure that looks plausible, so the limit itself is expected.
  builder.recordSegment(5'000'000'000LL, std::nullopt);
  builder.recordLLMCall(5'000'000'000LL, -4, 5'000'000'000LL);
  builder.addProcessingTime(5'000'000'000ULL);
  // 5,000,000 s are 5,000,000,000 ms, so the duration passes the limit as well; no stop is marked,
  // so it runs to this time.
  const UsageEvent event = *builder.build(kStart.addSecs(int64_t{5'000'000}));
  EXPECT_EQ(event.characterCount, 4294967295u);
  EXPECT_EQ(event.llmCharsIn, 4294967295u);
  EXPECT_EQ(event.llmCharsOut, 0u);
  EXPECT_EQ(event.llmProcessingTimeMs, 4294967295u);
  EXPECT_EQ(event.processingTimeMs, 4294967295u);
  EXPECT_EQ(event.audioDurationMs, 4294967295u);
}

TEST_F(UsageEventBuilderTest, TheTargetApplicationIsCapturedOnceAndAnUnnamedOneIsUnknown) {
  const struct {
    std::optional<FocusedAppInfo> front;
    std::optional<QString> bundleId;
    QString name;
  } cases[] = {
      {std::nullopt, std::nullopt, "unknown"},
      {FocusedAppInfo{QStringLiteral("org.example.Notes"), QString()}, QStringLiteral("org.example.Notes"), "unknown"},
      {FocusedAppInfo{std::nullopt, QStringLiteral("xterm")}, std::nullopt, "xterm"},
  };
  for (const auto& c : cases) {
    int asked = 0;
    // The lambda reads front and asked by reference, which lets the test change the answer between
    // two captures and count the lookups. Both are declared before the builder, so they outlive
    // it.
    std::optional<FocusedAppInfo> front = c.front;
    UsageEventBuilder builder = make(QStringLiteral("h"), EngineKind::parlet, [&] {
      ++asked;
      return front;
    });
    builder.captureTargetApp();
    front = FocusedAppInfo{QStringLiteral("org.other"), QStringLiteral("Other")};
    builder.captureTargetApp();  // a second call does nothing, even after the first found nothing
    builder.recordSegment(1, std::nullopt);
    const UsageEvent event = *builder.build(kStart);
    // One lookup, even where the first found nothing: the application in front when dictation
    // began is the target, not one that came up later.
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(event.appBundleId, c.bundleId) << c.name.toStdString();
    EXPECT_EQ(event.appName, c.name);
  }
  // Written by the first case, whose lookup has no result; the log is kept across the cases.
  EXPECT_TRUE(debugLines().contains("No frontmost application to record as target"));

  UsageEventBuilder never = make();
  // Capturing is optional: a builder that was never asked to capture still yields an event.
  never.recordSegment(1, std::nullopt);
  EXPECT_EQ(never.build(kStart)->appName, QStringLiteral("unknown")) << "never captured";
}

TEST_F(UsageEventBuilderTest, WithoutALanguageModelCallTheProviderIsEmptyAndItsFiguresZero) {
  UsageEventBuilder builder = make();
  builder.recordSegment(1, std::nullopt);
  const UsageEvent event = *builder.build(kStart);
  // The provider is filled in through recorded calls; the event with one call above names one,
  // this one has none to name.
  EXPECT_EQ(event.llmProvider, QString());
  EXPECT_EQ(event.llmCallCount + event.llmCharsIn + event.llmCharsOut + event.llmProcessingTimeMs, 0u);
}

}  // namespace
}  // namespace sorvane
