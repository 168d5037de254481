/*
 * Runs an SttSessionController against scripted tickets, scripted sockets, a manual clock and a
 * queue of posted calls, and compares the events of each session as strings. A start asks for a
 * ticket, the answer creates a socket, and the socket's open drains the buffered audio; frames and
 * closes then come back as events. Posted calls wait until Harness::run(), so a test can place a
 * call between a socket event and its handling. Each connection the controller makes adds one
 * entry to `sockets` and one to `wires`; the last pair is the current one.
 */
#include "src/online/SttSessionController.h"

#include "ScriptedSttConnection.h"
#include "ScriptedTickets.h"

#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/ManualScheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <vector>

namespace sorvane::online {
namespace {

using namespace std::chrono_literals;
using platform::LogLevel;
using TicketResult = RelayAuthService::TicketResult;
using test::ScriptedTickets;

// A controller with a scripted ticket source, scripted sockets, a manual clock and a main loop run by hand.
struct Harness {
  Harness()
      : controller({.tickets = tickets,
                    .connections =
                        [this] {
                          // Both lists grow together, so sockets[i] is the record of the
                          // connection in wires[i]. The record is shared and stays valid after the
                          // connection has been destroyed.
                          sockets.push_back(std::make_shared<ScriptedSttConnectionLog>());
                          auto connection = std::make_unique<ScriptedSttConnection>(sockets.back());
                          wires.push_back(connection.get());
                          return connection;
                        },
                    .endpoint = [] { return RelaySttStreamClient::Endpoint{QUrl("wss://relay.test/s"), "id", "1"}; },
                    .scheduler = scheduler,
                    .post = [this](std::function<void()> call) { posted.push_back(std::move(call)); },
                    .log = log}) {}

  // Runs the posted calls, in order, until none is left.
  void run() {
    while (!posted.empty()) {
      auto call = std::move(posted.front());
      posted.pop_front();
      call();
    }
  }
  void start(SttStreamOptions options = {}) {
    controller.start(options, [this](const EngineStreamEvent& event) { events.push_back(describe(event)); });
    run();
  }
  ScriptedSttConnection& wire() {
    EXPECT_FALSE(sockets.back()->destroyed);
    return *wires.back();
  }
  void open() {
    wire().connected();
    run();
  }
  // The relay's close frame with `code`.
  void peerClose(int code) {
    // The code is in place before the events, and aboutToClose precedes the disconnection: without
    // it the same end would count as a drop. Both events are raised before the queue runs.
    sockets.back()->closeCode = code;
    wire().aboutToClose();
    wire().disconnected();
    run();
  }
  void wait(std::chrono::milliseconds span) {
    scheduler.advance(span);
    run();
  }
  // The queue is not run here: the caller decides when the posted audio goes out. At the 16 kHz
  // that the handshake announces, 1600 samples are 100 ms.
  void send(float value, size_t count = 1600) {
    const std::vector<float> block(count, value);
    controller.send(block);
  }

  static std::string describe(const EngineStreamEvent& event) {
    if (auto* partial = std::get_if<EngineStreamEvent::Partial>(&event.value)) {
      return "partial:" + partial->text.toStdString();
    }
    if (auto* final = std::get_if<EngineStreamEvent::Final>(&event.value)) {
      return "final:" + final->result.text.toStdString();
    }
    const auto& notice = std::get<EngineNotice>(event.value);
    switch (notice.kind) {
      case EngineNotice::Kind::ended: return notice.isUserFacingError ? "ended(true)" : "ended(false)";
      case EngineNotice::Kind::endOfUtterance: return "endOfUtterance";
      case EngineNotice::Kind::reconnecting: return "reconnecting";
      case EngineNotice::Kind::unavailable: return "unavailable";
    }
    return "?";
  }

  platform::ManualScheduler scheduler;
  platform::FakeSystemLog log;
  ScriptedTickets tickets;
  std::vector<std::shared_ptr<ScriptedSttConnectionLog>> sockets;
  std::vector<ScriptedSttConnection*> wires;  // valid while the socket is not destroyed
  std::deque<std::function<void()>> posted;
  std::vector<std::string> events;
  // Declared last, so that everything it refers to is built before it and destroyed after it.
  SttSessionController controller;
};

using Events = std::vector<std::string>;

// The expected bytes come from pcm16Frames itself, so these tests check the order and completeness
// of the audio, not the sample conversion.
QByteArray pcm(float value, size_t count = 1600) {
  const std::vector<float> block(count, value);
  return pcm16Frames(block).join();
}

TEST(SttSessionControllerTest, BufferedAudioGoesOutFirstThenLiveAudioThenTheEndOfStream) {
  Harness h;
  h.controller.setAdditionalVocabulary(QStringLiteral("dm9jYWI="));
  // With no answer set the ticket request waits, which keeps the session without a socket while
  // the first chunks are buffered.
  h.tickets.answer.reset();
  h.start(SttStreamOptions{0.9, std::nullopt});
  h.send(0.1f);
  h.send(0.2f);
  h.tickets.waiting.front()(TicketResult(QStringLiteral("tkt-7")));
  h.run();
  ASSERT_EQ(h.sockets.size(), 1u);
  const QNetworkRequest& request = *h.sockets[0]->opened;
  EXPECT_EQ(request.rawHeader("Authorization"), "Bearer tkt-7");
  EXPECT_EQ(request.rawHeader("X-Speechmatics-Additional-Vocab"), "dm9jYWI=");
  EXPECT_EQ(request.rawHeader("X-Speechmatics-Max-Delay"), "0.90");
  // The socket exists but is not open yet, so this is the third buffered chunk, as the log line
  // confirms.
  h.send(0.3f);
  h.wire().connected();  // the drain is posted now
  h.send(0.4f);          // live audio: posted after the drain
  h.controller.finish();
  h.run();
  EXPECT_EQ(h.sockets[0]->binary.join(), pcm(0.1f) + pcm(0.2f) + pcm(0.3f) + pcm(0.4f));
  EXPECT_EQ(h.sockets[0]->binary.size(), 4);  // each chunk framed on its own
  EXPECT_EQ(h.sockets[0]->text, QStringList{R"({"type":"eos"})"});
  EXPECT_TRUE(h.log.messages(LogLevel::Info).contains("STT stream open (draining 3 buffered chunks)"));

  bool resumed = false;
  h.controller.waitForCompletion([&] { resumed = true; });
  h.wire().textMessage(R"({"text":"hel"})");
  h.wire().textMessage(R"({"type":"end_of_utterance"})");
  h.wire().textMessage(R"({"text":"hello","is_final":true,"stt_latency_ms":300})");
  // An error frame is logged and nothing else: no event is raised and the session goes on to its
  // completion marker.
  h.wire().textMessage(R"({"type":"error","code":"x","message":"y"})");
  h.wire().textMessage(R"({"type":"eos"})");  // closes the socket with 1000
  EXPECT_EQ(h.sockets[0]->closes, 1);
  h.wire().disconnected();
  h.run();
  EXPECT_EQ(h.events, (Events{"partial:hel", "endOfUtterance", "final:hello"}));  // completes without a notice
  EXPECT_TRUE(resumed);
  EXPECT_TRUE(h.log.messages(LogLevel::Error).contains("STT error frame: x y"));
  EXPECT_TRUE(h.log.messages(LogLevel::Info).contains("STT close handled (reason=normal)"));
}

TEST(SttSessionControllerTest, ACompletionMarkerWhoseCloseEndsTheSocketAtOnceCompletesTheSession) {
  Harness h;
  h.start();
  h.open();
  h.controller.finish();
  h.run();
  bool resumed = false;
  h.controller.waitForCompletion([&] { resumed = true; });
  // The socket now disconnects inside the close() that the completion marker causes, so the
  // session's end arrives while the frame is still being handled.
  h.sockets[0]->closeDisconnectsAtOnce = true;
  h.wire().textMessage(R"({"type":"eos"})");
  h.run();
  EXPECT_TRUE(resumed);
  EXPECT_TRUE(h.sockets[0]->destroyed);
  EXPECT_TRUE(h.events.empty());
}

TEST(SttSessionControllerTest, AtMost500ChunksAreKeptBeforeTheOpenTheOldestDropped) {
  Harness h;
  h.tickets.answer.reset();
  h.start();
  // The value i/1000 tells the chunks apart. 501 chunks for 500 places push out chunk 0, leaving 1
  // to 500, so the first one sent holds 0.001 and the last 0.5.
  for (int i = 0; i < 501; ++i) h.send(static_cast<float>(i) / 1000.0f, 2);
  // The answer creates the socket within this call, which is why open() can follow without a run()
  // in between.
  h.tickets.waiting.front()(TicketResult(QStringLiteral("t")));
  h.open();
  EXPECT_TRUE(h.log.messages(LogLevel::Info).contains("STT stream open (draining 500 buffered chunks)"));
  ASSERT_EQ(h.sockets[0]->binary.size(), 500);
  EXPECT_EQ(h.sockets[0]->binary.front(), pcm(1 / 1000.0f, 2));
  EXPECT_EQ(h.sockets[0]->binary.back(), pcm(500 / 1000.0f, 2));
}

struct FailureRow {
  const char* name;
  std::function<void(Harness&)> script;
  Events events;
  bool socketAborted;  // the last socket was dropped by an abort
};

TEST(SttSessionControllerTest, EveryWayASessionGoesWrongEndsItOnceWithTheRightNotices) {
  const auto ticketError = [](TicketError error) {
    return [error](Harness& h) {
      h.tickets.answer = TicketResult(quillon::Unexpected(error));
      h.start();
    };
  };
  const auto closeWith = [](int code) {
    return [code](Harness& h) {
      h.start();
      h.open();
      h.peerClose(code);
    };
  };
  // The same cause ends differently by phase. With no open within 5 s, a first connection falls
  // back (unavailable, ended(false)), while a reconnect ends with ended(true). Finishing shortens
  // the wait to 1.5 s and falls back in both phases. A drop also reads code 1000, yet falls back,
  // while a real close 1000 ends quietly. Close 1011 gives ended(true) in a running session and no
  // notice after finish. Six closes with no open in between give five reconnects, then
  // ended(true).
  const FailureRow rows[] = {
      {"ticket failure, transient", ticketError(RelayTransportError{RelayTransportError::Kind::timedOut, "late"}),
       {"unavailable", "ended(false)"}, false},
      {"ticket failure, permanent", ticketError(RelayAuthError::missingUserHash()), {"unavailable", "ended(false)"},
       false},
      {"no open within 5 s",
       [](Harness& h) {
         h.start();
         h.wait(4999ms);
         EXPECT_TRUE(h.events.empty());
         h.wait(1ms);
       },
       {"unavailable", "ended(false)"}, true},
      {"no open within 5 s of a reconnect",
       [](Harness& h) {
         h.start();
         h.open();
         h.peerClose(4001);
         h.wait(5s);
       },
       {"reconnecting", "ended(true)"}, true},
      {"finish before the open, no open within 1.5 s",
       [](Harness& h) {
         h.start();
         h.controller.finish();
         h.wait(1499ms);
         EXPECT_TRUE(h.events.empty());
         h.wait(1ms);
       },
       {"unavailable", "ended(false)"}, true},
      {"finish during a reconnect, no open within 1.5 s",
       [](Harness& h) {
         h.start();
         h.open();
         h.peerClose(4004);
         h.controller.finish();
         h.wait(1500ms);
       },
       {"reconnecting", "unavailable", "ended(false)"}, true},
      {"close 4003: fall back without a reconnect", closeWith(4003), {"unavailable", "ended(false)"}, false},
      {"a drop without a close frame: fall back",
       [](Harness& h) {
         h.start();
         h.open();
         h.wire().disconnected();
         h.run();
       },
       {"unavailable", "ended(false)"}, false},
      {"close 1008", closeWith(1008), {"ended(true)"}, false},
      {"close 1009", closeWith(1009), {"ended(true)"}, false},
      {"close 1011", closeWith(1011), {"ended(true)"}, false},
      {"close 1000", closeWith(1000), {"ended(false)"}, false},
      {"close 4002", closeWith(4002), {"ended(false)"}, false},
      {"a close after finish completes the session",
       [](Harness& h) {
         h.start();
         h.open();
         h.controller.finish();
         h.run();
         h.peerClose(1011);
       },
       {}, false},
      {"six closes 4001 without an open in between",
       [](Harness& h) {
         h.start();
         h.open();
         // Tickets are answered at once, so each peerClose() leaves a new socket behind for the
         // next one to close, until the sixth ends the session.
         for (int i = 0; i < 6; ++i) h.peerClose(4001);
       },
       {"reconnecting", "reconnecting", "reconnecting", "reconnecting", "reconnecting", "ended(true)"}, false},
  };
  for (const FailureRow& row : rows) {
    SCOPED_TRACE(row.name);
    Harness h;
    row.script(h);
    EXPECT_EQ(h.events, row.events);
    if (!h.sockets.empty()) {
      EXPECT_TRUE(h.sockets.back()->destroyed);  // nothing of the session is left
      if (row.socketAborted) {
        EXPECT_GE(h.sockets.back()->aborts, 1);
      }
    }
    // Nothing more comes later: every deadline of the session is gone.
    h.wait(30s);
    EXPECT_EQ(h.events, row.events);
  }
}

TEST(SttSessionControllerTest, ReconnectsKeepTheBufferedAudioAndGiveUpAfterFive) {
  Harness h;
  h.start();
  h.open();
  h.peerClose(4001);
  h.send(0.5f);  // the gap audio
  EXPECT_EQ(h.sockets.size(), 2u);
  // A reconnect asks the ticket source again; the answer came at once, so the second socket
  // existed before the gap audio was sent.
  EXPECT_EQ(h.tickets.requests, 2);
  h.open();
  EXPECT_EQ(h.sockets[1]->binary.join(), pcm(0.5f));
  for (int i = 0; i < 5; ++i) h.peerClose(4004);  // the open above reset the count
  EXPECT_TRUE(h.log.messages(LogLevel::Error).filter("giving up").isEmpty());
  // The sixth close since the last open, though the seventh of the session: the reconnect before
  // that open no longer counts.
  h.peerClose(4004);
  EXPECT_EQ(h.log.messages(LogLevel::Error).filter("giving up"),
            QStringList{"STT giving up after 5 reconnect attempts"});
  EXPECT_EQ(h.events.back(), "ended(true)");
}

TEST(SttSessionControllerTest, ARejectedTicketIsForgottenSoTheNextSessionFetchesANewOne) {
  Harness h;
  h.start();
  h.open();
  h.peerClose(1008);
  EXPECT_EQ(h.tickets.invalidations, 1);
}

TEST(SttSessionControllerTest, AFinishDeadlineArmedWhileTheTicketIsFetchedOutlivesTheConnectDeadline) {
  Harness h;
  h.tickets.answer.reset();
  h.start();
  h.controller.finish();
  EXPECT_TRUE(h.log.messages(LogLevel::Info).contains("STT finish deferred until the socket opens"));
  h.wait(1000ms);
  h.tickets.waiting.front()(TicketResult(QStringLiteral("t")));  // arms the 5 s connect deadline
  h.run();
  // Now 1.5 s after finish(), but 0.5 s after the connect deadline was armed. Had the 5 s deadline
  // replaced the earlier one, no event would have come before 6 s.
  h.wait(500ms);
  EXPECT_EQ(h.events, (Events{"unavailable", "ended(false)"}));
}

TEST(SttSessionControllerTest, NothingOfAnEarlierSessionActsOnTheNextOne) {
  Harness h;
  h.start();
  h.controller.finish();  // its finish deadline would end a session 1.5 s later
  bool firstReleased = false;
  h.controller.waitForCompletion([&] { firstReleased = true; });
  h.wait(1000ms);
  h.start();  // the first session's socket is dropped without a notice, its waiter released
  EXPECT_TRUE(firstReleased);
  EXPECT_TRUE(h.sockets[0]->destroyed);
  EXPECT_GE(h.sockets[0]->aborts, 1);
  // From 1.0 s to 2.0 s, across the old finish deadline at 1.5 s and well short of the new connect
  // deadline at 6.0 s.
  h.wait(1000ms);  // past the first session's finish deadline, the new socket not open yet
  h.open();
  // Runs on to 12 s, past the new session's connect deadline too, which must no longer act once
  // the socket is open.
  h.wait(10s);
  EXPECT_TRUE(h.events.empty());
  EXPECT_FALSE(h.sockets[1]->destroyed);
}

TEST(SttSessionControllerTest, TheCompletionWaitEndsWithTheSessionOrAfterItsTimeOut) {
  {
    Harness h;  // an ended session: at once
    h.start();
    h.controller.abort();
    bool resumed = false;
    h.controller.waitForCompletion([&] { resumed = true; });
    EXPECT_FALSE(resumed);  // never inside the call
    h.run();
    EXPECT_TRUE(resumed);
  }
  // Additional vocabulary doubles the wait from 10 s to 20 s; the two waits around the limit check
  // it to the millisecond.
  for (const bool vocabulary : {false, true}) {
    SCOPED_TRACE(vocabulary ? "with vocabulary" : "without vocabulary");
    Harness h;
    if (vocabulary) h.controller.setAdditionalVocabulary(QStringLiteral("dm9j"));
    h.start();
    h.open();
    h.controller.finish();
    int first = 0, second = 0;
    h.controller.waitForCompletion([&] { ++first; });
    h.controller.waitForCompletion([&] { ++second; });
    h.run();
    EXPECT_EQ(first, 1);  // released by the second waiter
    const auto timeout = vocabulary ? 20s : 10s;
    h.wait(timeout - 1ms);
    EXPECT_EQ(second, 0);
    h.wait(1ms);
    EXPECT_EQ(second, 1);
    // The socket is aborted and the handler hears nothing; the time-out shows in the released
    // waiter and the log.
    EXPECT_GE(h.sockets[0]->aborts, 1);
    EXPECT_TRUE(h.events.empty());
    EXPECT_EQ(h.log.messages(LogLevel::Default).filter("completion timed out"),
              QStringList{vocabulary ? "STT completion timed out after 20.000000s — closing the session"
                                     : "STT completion timed out after 10.000000s — closing the session"});
  }
}

TEST(SttSessionControllerTest, AnAbortedSessionMakesNoSocketAndIgnoresLateEvents) {
  Harness h;
  h.tickets.answer.reset();
  h.start();
  h.send(0.1f);
  h.controller.abort();
  EXPECT_TRUE(h.log.messages(LogLevel::Info).contains("STT session aborted"));
  // The ticket callback outlives the abort, so the late answer does reach the controller and must
  // be ignored there.
  h.tickets.waiting.front()(TicketResult(QStringLiteral("t")));
  h.run();
  EXPECT_TRUE(h.sockets.empty());

  h.tickets.answer = TicketResult(QStringLiteral("t"));
  h.start();
  h.open();
  h.controller.abort();
  h.send(0.2f);
  h.run();
  EXPECT_TRUE(h.sockets[0]->destroyed);
  // Empty on two counts: the chunk 0.1 buffered by the first session did not pass to this one, and
  // 0.2 came after the abort.
  EXPECT_TRUE(h.sockets[0]->binary.isEmpty());
  EXPECT_TRUE(h.events.empty());
}

}  // namespace
}  // namespace sorvane::online
