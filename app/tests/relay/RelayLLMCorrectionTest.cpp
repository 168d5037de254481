// The correction and select-edit client against the loopback relay: what goes out (headers, the exact body keys),
// how every kind of answer, refusal, stall and cancel ends, and what is logged; and the answer decoding table.

#include "src/online/RelayLLMCorrectionService.h"

#include "RelayClientFixture.h"

#include <qcoro/qcorotask.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <stop_token>

namespace sorvane::online {
namespace {

using platform::LogLevel;
using test::FakeRelay;

// Runs the client's coroutines to their end on the test's event loop and compares three things
// after each call: the typed outcome, the requests the relay recorded and the lines logged under
// the client's category. A test first scripts the relay's next answer and then makes the call,
// since a script is used up by one request. Request counts build up over a test, which is why
// later checks look at index 1 or expect a count of 2. The base fixture owns the ticket service,
// so a call normally fetches a ticket before it posts.
const QString kPath = QStringLiteral("/v1/llm/correct");
const QString kTicketPath = QStringLiteral("/v1/auth/ticket");
const QString kCategory = QStringLiteral("LLMCorrectionService");

// Sorted, so that a comparison depends on which keys are present and not on their order.
QStringList keysOf(const QJsonObject& object) {
  QStringList keys = object.keys();
  keys.sort();
  return keys;
}

// A body that is not a JSON object comes out as an empty object, so the key comparisons then fail.
QJsonObject sentBody(const QJsonObject& request) { return QJsonDocument::fromJson(FakeRelay::body(request)).object(); }

class RelayLLMCorrectionTest : public test::RelayClientFixture {
 protected:
  // Blocks by running the event loop until the task ends. The step name passed here is what the
  // log lines begin with; it is not the task name sent to the relay. The default token can never
  // be stopped.
  LLMCorrectionOutcome correct(CorrectRequest request, std::stop_token cancel = {}) {
    return QCoro::waitFor(client_.correct(std::move(request), QStringLiteral("LLM correction"), cancel));
  }
  SelectEditOutcome selectEdit(SelectEditRequest request) {
    return QCoro::waitFor(client_.selectEdit(std::move(request), QStringLiteral("Select edit")));
  }
  // Sets the relay's next answer on the correction path, which select-edit calls use too. Extra
  // script entries such as a stall go in more; status and body overwrite entries of the same name.
  void answer(int status, const QByteArray& body, QJsonObject more = {}) {
    more.insert("status", status);
    more.insert("body", QString::fromUtf8(body));
    relay_->script(kPath, more);
  }
  // The smallest request: neither instruction nor context is set, so neither key may appear in the
  // body.
  static CorrectRequest plain(QString text) {
    CorrectRequest request;
    request.rawText = std::move(text);
    request.mode = QStringLiteral("ptt");
    return request;
  }

  // The base class is constructed first, so config_, auth_ and log_ exist before the client takes
  // them.
  RelayLLMCorrectionService client_{config_, auth_, nullptr, log_};
};

TEST_F(RelayLLMCorrectionTest, ACorrectionGoesOutWithTheTicketAndClientHeadersAndComesBackCorrected) {
  answer(200, R"({"corrected_text":"Hello, world.","processing_time_ms":42,"model":"ignored"})");
  CorrectRequest request = plain(QStringLiteral("hello world "));
  // The first member stays unset and must be left out of the sent context altogether, not sent as
  // null.
  request.context = DeepContextData{std::nullopt, QStringLiteral("Dear team,")};
  EXPECT_EQ(correct(request), (LLMCorrectionOutcome{CorrectResponse{QStringLiteral("Hello, world."), 42}}));

  ASSERT_EQ(relay_->requests(kPath).size(), 1u);
  const QJsonObject sent = relay_->requests(kPath)[0];
  // The call's own headers, in their order.
  QList<QPair<QByteArray, QByteArray>> headers;
  // The HTTP layer adds headers of its own, such as Host, so the list is filtered before its order
  // is checked.
  for (const auto& header : FakeRelay::headers(sent))
    if (QList<QByteArray>{"Content-Type", "Authorization", "X-Client-Id", "X-Client-Version"}.contains(header.first))
      headers << header;
  ASSERT_EQ(headers.size(), 4);
  // Skips the 7 characters of "Bearer ", leaving the bare ticket for the log search below.
  const QString ticket = QString::fromUtf8(headers[1].second).mid(7);
  EXPECT_EQ(headers[0], (QPair<QByteArray, QByteArray>("Content-Type", "application/json")));
  EXPECT_EQ(headers[1].first, "Authorization");
  EXPECT_TRUE(headers[1].second.startsWith("Bearer ") && ticket.size() > 10);
  EXPECT_EQ(headers[2], (QPair<QByteArray, QByteArray>("X-Client-Id", "client-test")));
  EXPECT_EQ(headers[3], (QPair<QByteArray, QByteArray>("X-Client-Version", "2.3.4 (56)")));
  // The relay's task name, whatever the pipeline calls its step; the text untrimmed; only the caret in the context.
  const QJsonObject body = sentBody(sent);
  EXPECT_EQ(keysOf(body), (QStringList{"context", "mode", "raw_text", "task"}));
  EXPECT_EQ(body.value("task").toString(), QStringLiteral("selfCorrection"));
  EXPECT_EQ(body.value("raw_text").toString(), QStringLiteral("hello world "));
  EXPECT_EQ(keysOf(body.value("context").toObject()), QStringList{"cursor_before_text"});
  // The records of every category are searched, as the ticket service writes to the same log.
  // Neither the ticket nor the user's text may appear there.
  for (const auto& record : log_.records()) {
    EXPECT_FALSE(record.message.contains(ticket)) << record.message.toStdString();
    EXPECT_FALSE(record.message.contains(QStringLiteral("hello"))) << record.message.toStdString();
  }

  // No instruction and no context: exactly three keys.
  answer(200, R"({"corrected_text":"x"})");
  // A missing processing_time_ms is accepted and leaves the field at its default; a negative one
  // is refused, as the table of refusals further down shows.
  EXPECT_EQ(correct(plain(QStringLiteral("x"))), (LLMCorrectionOutcome{CorrectResponse{QStringLiteral("x"), {}}}));
  EXPECT_EQ(keysOf(sentBody(relay_->requests(kPath)[1])), (QStringList{"mode", "raw_text", "task"}));
  EXPECT_TRUE(loggedIn(kCategory).isEmpty());
}

TEST_F(RelayLLMCorrectionTest, ASelectEditAlwaysSendsItsFourKeysAndAnyObjectIsAnAnswer) {
  answer(200, R"({"corrected_text":"Thank you for the report!","interpreted":true,"processing_time_ms":7})");
  SelectEditRequest request;
  // A null string must still go out as an empty raw_text rather than drop the key.
  request.rawText = QString();
  request.mode = QStringLiteral("handsfree");
  request.instruction = QStringLiteral("make it polite");
  EXPECT_EQ(selectEdit(request), (SelectEditOutcome{SelectEditResponse{QStringLiteral("Thank you for the report!"),
                                                                        true, 7}}));
  const QJsonObject body = sentBody(relay_->requests(kPath)[0]);
  // The whole object is compared, so a fifth key, such as an empty context, would fail here.
  EXPECT_EQ(body, (QJsonObject{{"raw_text", ""}, {"mode", "handsfree"}, {"task", "selectEdit"},
                               {"instruction", "make it polite"}}));

  // No field is required in a select-edit answer, whereas a correction without corrected_text
  // counts as unavailable.
  answer(200, "{}");
  EXPECT_EQ(selectEdit(request), (SelectEditOutcome{SelectEditResponse{}}));
}

TEST_F(RelayLLMCorrectionTest, A401IsDeclinedAndTheNextRelayCallFetchesANewTicket) {
  answer(401, R"({"code":"ticket_expired","message":"expired"})");
  EXPECT_EQ(correct(plain(QStringLiteral("a"))), LLMCorrectionOutcome{llm::Declined{}});
  EXPECT_EQ(logged(kCategory, LogLevel::Default),
            QStringList{"LLM correction declined (status=401, code=ticket_expired)"});
  ASSERT_EQ(relay_->requests(kTicketPath).size(), 1u);

  // The 401 script is used up, so the relay gives its ordinary answer. Only the kind of outcome
  // matters here, not the text.
  EXPECT_TRUE(std::holds_alternative<SelectEditResponse>(selectEdit({}).value));
  EXPECT_EQ(relay_->requests(kTicketPath).size(), 2u) << "the 401 made the ticket provider forget its ticket";
  // One request for each of the two calls: the refused call neither retried nor fetched a ticket
  // for a retry.
  EXPECT_EQ(relay_->requests(kPath).size(), 2u) << "no second attempt within the refused call";
}

TEST_F(RelayLLMCorrectionTest, RefusalsAndBadAnswersEndAsTheirOutcomesWithTheirLogLines) {
  struct Case {
    int status;
    QByteArray body;
    LLMCorrectionOutcome expected;
    QString line;
  };
  // An error status ends as Declined, and a 200 whose body cannot be used ends as Unavailable. The
  // code in the line comes from the JSON body and is "-" when the body has none, as with the HTML
  // page.
  const Case cases[] = {
      {500, "<html>oops</html>", {llm::Declined{}}, "LLM correction declined (status=500, code=-)"},
      {429, R"({"code":"rate_limited","message":"slow down"})", {llm::Declined{}},
       "LLM correction declined (status=429, code=rate_limited)"},
      {200, R"({"processing_time_ms":3})", {llm::Unavailable{}}, "LLM correction unavailable: \"corrected_text\" is missing"},
      {200, R"({"corrected_text":5})", {llm::Unavailable{}}, "LLM correction unavailable: \"corrected_text\" has the wrong type"},
      {200, R"({"corrected_text":"a","processing_time_ms":-1})", {llm::Unavailable{}},
       "LLM correction unavailable: \"processing_time_ms\" has the wrong type"},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that exactly one line is expected each time.
    log_.clear();
    answer(c.status, c.body);
    EXPECT_EQ(correct(plain(QStringLiteral("a"))), c.expected) << c.body.constData();
    EXPECT_EQ(logged(kCategory, LogLevel::Default), QStringList{c.line}) << c.body.constData();
  }
  // A body that is not JSON at all.
  log_.clear();
  answer(200, "not json");
  EXPECT_EQ(correct(plain(QStringLiteral("a"))), LLMCorrectionOutcome{llm::Unavailable{}});
  ASSERT_EQ(logged(kCategory, LogLevel::Default).size(), 1);
  // Only the fixed start of the line is compared, not the wording of the parse error.
  EXPECT_TRUE(logged(kCategory, LogLevel::Default)[0].startsWith("LLM correction unavailable: "));
}

TEST_F(RelayLLMCorrectionTest, AStallPastTheTimeOutIsUnavailableAndACallerCancelIsCancelledWithoutALogLine) {
  // The stall outlasts these 300 ms by far, so the client's own limit ends the call.
  client_.setTimeout(std::chrono::milliseconds(300));
  answer(200, R"({"corrected_text":"late"})", {{"stall", 5}});
  EXPECT_EQ(correct(plain(QStringLiteral("a"))), LLMCorrectionOutcome{llm::Unavailable{}});
  ASSERT_EQ(logged(kCategory, LogLevel::Default).size(), 1);
  EXPECT_TRUE(logged(kCategory, LogLevel::Default)[0].startsWith("LLM correction unavailable: "));

  log_.clear();
  // Far longer than the 3 s allowed for the cancel below, so a time-out cannot be what ends this
  // call.
  client_.setTimeout(std::chrono::seconds(30));
  answer(200, R"({"corrected_text":"late"})", {{"stall", 5}});
  std::stop_source stop;
  std::optional<LLMCorrectionOutcome> outcome;
  // The coroutine reaches its captures through the lambda object, so the lambda is a named local
  // that outlives the task. A temporary would be gone before the coroutine resumed.
  auto run = [&]() -> QCoro::Task<> { outcome = co_await client_.correct(plain("a"), "LLM correction", stop.get_token()); };
  QCoro::Task<> running = run();
  // The timed-out call was the first request, so the count is 2. Waiting for it makes the stop hit
  // a call in flight rather than one still fetching its ticket.
  ASSERT_TRUE(waitForRequests(kPath, 2)) << "the request reached the relay";
  stop.request_stop();
  ASSERT_TRUE(test::spinUntil([&] { return outcome.has_value(); }, std::chrono::seconds(3)));
  EXPECT_EQ(*outcome, LLMCorrectionOutcome{llm::Cancelled{}});
  EXPECT_TRUE(loggedIn(kCategory).isEmpty());

  // A stop requested before the call: nothing is sent.
  EXPECT_EQ(correct(plain(QStringLiteral("a")), stop.get_token()), LLMCorrectionOutcome{llm::Cancelled{}});
  // Still the two earlier requests.
  EXPECT_EQ(relay_->requests(kPath).size(), 2u);
}

TEST_F(RelayLLMCorrectionTest, NoTicketIsUnavailable) {
  // The refusal comes from the ticket path, so the call ends before anything is posted to the
  // correction path. It counts as Unavailable, although a 403 on that path itself would be an
  // answer from the correction service.
  relay_->script(kTicketPath, {{"status", 403}, {"body", R"({"code":"banned","message":"no"})"}});
  EXPECT_EQ(correct(plain(QStringLiteral("a"))), LLMCorrectionOutcome{llm::Unavailable{}});
  ASSERT_EQ(logged(kCategory, LogLevel::Default).size(), 1);
  EXPECT_TRUE(logged(kCategory, LogLevel::Default)[0].startsWith("LLM correction unavailable: "));
  EXPECT_TRUE(relay_->requests(kPath).empty());
}

}  // namespace
}  // namespace sorvane::online
