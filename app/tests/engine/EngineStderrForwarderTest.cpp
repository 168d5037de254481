// The engine's standard error in the application's log: warnings, errors and the fatal start error public, the
// rest private.
#include "src/engine/EngineStderrForwarder.h"

#include "platform/fake/FakeSystemLog.h"

#include <gtest/gtest.h>

namespace sorvane::engine {
namespace {

// Feeds raw chunks of engine output to one forwarder and returns the Info messages that reach a
// fake log. The same forwarder takes the chunks in order, so a line begun in one can be completed
// by the next. The log is local, so no messages carry over between calls. Expected messages start
// with "engine: ", followed by the line's text when it is public or by <private> when it is not.
QStringList forward(const QList<QByteArray>& chunks) {
  platform::FakeSystemLog log;
  EngineStderrForwarder forwarder(platform::Logger(QStringLiteral("Parlet"), log));
  for (const auto& c : chunks) forwarder(c);
  return log.messages(platform::LogLevel::Info);
}

TEST(EngineStderrForwarder, WarningsErrorsAndTheFatalErrorPublicOtherLinesPrivate) {
  const QStringList got = forward({
      "[2026-12-17T15:00:00Z WARN  parlet::vad] VAD init failed\n"
      "[2026-12-17T15:00:01Z INFO  parlet::service] Transcribe text: my secret words\n"
      "[2026-12-17T15:00:02Z ERROR parlet::main] cannot bind\n"
      "    [2026-12-17T15:00:03Z ERROR indented] continuation line of a message\n"
      "plain text\n"
      "Error: failed to load model from /opt/sorvane/models: missing vocab.txt\n"
      "  Error: indented, so no start error\n"});
  // Seven lines give seven messages in the same order, since a private line still leaves an entry.
  // Indentation alone makes the fourth and last lines private.
  EXPECT_EQ(got, (QStringList{"engine: [2026-12-17T15:00:00Z WARN  parlet::vad] VAD init failed", "engine: <private>",
                              "engine: [2026-12-17T15:00:02Z ERROR parlet::main] cannot bind", "engine: <private>",
                              "engine: <private>",
                              "engine: Error: failed to load model from /opt/sorvane/models: missing vocab.txt",
                              "engine: <private>"}));
}

TEST(EngineStderrForwarder, LinesSplitAcrossReadsAreJoinedBadOnesDropped) {
  // The first chunk ends inside "half" and the second completes it. The empty line and the one of
  // three spaces leave no entry. The bytes ff and fe cannot occur in UTF-8, and that line vanishes
  // entirely instead of showing as private.
  const QStringList got = forward({"[t WARN  x] first ha", "lf\n\n   \n", "\xff\xfe broken\n", "[t ERROR y] ok\n"});
  EXPECT_EQ(got, (QStringList{"engine: [t WARN  x] first half", "engine: [t ERROR y] ok"}));
}

}  // namespace
}  // namespace sorvane::engine
