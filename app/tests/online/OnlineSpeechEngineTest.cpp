// The online engine as the voice input service sees it: the start check of the relay configuration, and one
// stream through the session controller on a scripted socket, with its events, glossary and completion.

#include "src/online/OnlineSpeechEngine.h"

#include "../delivery/DeliveryTestSupport.h"
#include "ScriptedSttConnection.h"
#include "ScriptedTickets.h"

#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/ManualScheduler.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <vector>

namespace sorvane::online {
namespace {

using delivery::test::spinUntil;
using platform::FakeBundleInfo;
using platform::LogLevel;

// Wires an OnlineSpeechEngine to scripted collaborators. Members are built in the order of their
// declaration, so log and bundle must stand before config, and engine comes last because it is
// given the others. It is therefore also destroyed first, while the vectors its callbacks write to
// still exist. The callbacks capture this, so a harness has to stay where it was built.
struct EngineHarness {
  explicit EngineHarness(QHash<QString, QVariant> info = {{"RelayClientId", "cid"},
                                                           {"RelayBaseHost", "relay.example:8443"}})
      : bundle(std::move(info)),
        config(bundle, RelaySecrets{QStringLiteral("salt"), std::nullopt}, log),
        engine(config, tickets, scheduler,
               [this] {
                 // The log is shared with the connection and can still be read once the engine has
                 // destroyed the socket. The pointer kept in wires does not own anything and is
                 // valid only as long as the engine keeps that connection.
                 sockets.push_back(std::make_shared<ScriptedSttConnectionLog>());
                 auto connection = std::make_unique<ScriptedSttConnection>(sockets.back());
                 wires.push_back(connection.get());
                 return connection;
               },
               log) {}

  // Starts a stream and waits for its socket.
  void stream() {
    // The socket is opened some time after startStreaming returns, so the count taken beforehand
    // shows when the new one has arrived. This works for a second stream on the same harness too.
    const size_t before = sockets.size();
    ASSERT_TRUE(engine.startStreaming(7, SttStreamOptions{}, [this](EngineStreamEvent event) {
      events.push_back(std::move(event));
    }));
    ASSERT_TRUE(spinUntil([&] { return sockets.size() == before + 1; }));
  }

  platform::FakeSystemLog log;
  FakeBundleInfo bundle;
  RelayConfig config;
  test::ScriptedTickets tickets;
  platform::ManualScheduler scheduler;
  std::vector<std::shared_ptr<ScriptedSttConnectionLog>> sockets;
  std::vector<ScriptedSttConnection*> wires;
  std::vector<EngineStreamEvent> events;
  OnlineSpeechEngine engine;
};

TEST(OnlineSpeechEngineTest, StartsOnlyWithACompleteRelayConfigurationAndMakesNoConnection) {
  {
    EngineHarness h;
    EXPECT_EQ(h.engine.kind(), EngineKind::speechmatics);
    EXPECT_TRUE(h.engine.isReady());
    EXPECT_TRUE(h.engine.producesPartialResults());
    EXPECT_EQ(h.engine.bufferedTranscribing(), nullptr);
    EXPECT_TRUE(QCoro::waitFor(h.engine.start()));
    // The port of the configured host, 8443, is left out of the logged text.
    EXPECT_TRUE(h.log.messages(LogLevel::Info).contains("Online engine ready (host=relay.example)"));
    EXPECT_TRUE(h.sockets.empty());
    EXPECT_EQ(h.tickets.requests, 0);
  }
  {
    // Replaces the whole default configuration, so the host is present and the client id alone is
    // lacking.
    EngineHarness h({{"RelayBaseHost", "relay.example"}});  // no client id
    const auto started = QCoro::waitFor(h.engine.start());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), engine::EngineError(DictationAppError::modelLoadFailed("リレーの接続設定が未注入です")));
  }
}

TEST(OnlineSpeechEngineTest, AStreamCarriesTheGlossaryAudioAndEventsUntilItEnds) {
  EngineHarness h;
  GlossaryEntry entry;
  entry.word = QStringLiteral("Sorvane");
  EXPECT_TRUE(QCoro::waitFor(h.engine.applyGlossary({entry})));
  h.stream();
  // The vocabulary travels in the header of the opening request, which is why the glossary is
  // applied before the stream starts and can be checked before the socket reports that it is
  // connected.
  EXPECT_TRUE(h.sockets[0]->opened->hasRawHeader("X-Speechmatics-Additional-Vocab"));
  h.wires[0]->connected();
  h.engine.sendAudio(engine::AudioSamples(1600, 0.25f));
  // Audio reaches the socket asynchronously, hence the wait; the 1600 samples arrive as one binary
  // message.
  ASSERT_TRUE(spinUntil([&] { return h.sockets[0]->binary.size() == 1; }));
  h.wires[0]->textMessage(R"({"text":"sor"})");
  // No wait here: the event handler has already run when textMessage returns.
  ASSERT_EQ(h.events.size(), 1u);
  EXPECT_EQ(h.events[0], EngineStreamEvent{EngineStreamEvent::Partial{"sor"}});

  // stop() ends the session without a notice and releases the completion wait.
  h.engine.stop();
  EXPECT_TRUE(QCoro::waitFor(h.engine.waitForCompletion()));
  EXPECT_EQ(h.events.size(), 1u);
  // Read through the shared log, as wires[0] no longer points to a live object.
  EXPECT_TRUE(h.sockets[0]->destroyed);

  // An empty glossary clears the vocabulary for the next connection.
  EXPECT_TRUE(QCoro::waitFor(h.engine.applyGlossary({})));
  h.stream();
  EXPECT_FALSE(h.sockets[1]->opened->hasRawHeader("X-Speechmatics-Additional-Vocab"));
  // Finishing before the socket is connected must not lose the end of the stream: once connected,
  // one text message still goes out. The script then answers with the end message and closes, in
  // that order, which lets waitForCompletion return.
  h.engine.finishStreaming();
  h.wires[1]->connected();
  ASSERT_TRUE(spinUntil([&] { return h.sockets[1]->text.size() == 1; }));
  h.wires[1]->textMessage(R"({"type":"eos"})");
  h.wires[1]->disconnected();
  EXPECT_TRUE(QCoro::waitFor(h.engine.waitForCompletion()));
  // The vector collects the events of both streams, so the one counted here is still the partial
  // result of the first.
  EXPECT_EQ(h.events.size(), 1u);  // completed without a notice
}

}  // namespace
}  // namespace sorvane::online
