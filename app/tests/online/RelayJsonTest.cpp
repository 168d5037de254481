// The relay's JSON conventions, Retry-After, the ticket errors and their classification.

#include "src/online/RelayAuthError.h"
#include "src/online/RelayJson.h"

#include <QJsonValue>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace sorvane::online {
namespace {

// Runs tables of inputs through the parsing rules for relay answers and through the classification
// of ticket errors. This fixed instant makes the results exact: it is the current time for
// Retry-After and the expected value for decoded dates. Unusable input has to come back as an
// empty optional or an error value. The last table sorts errors into transient and permanent,
// where a transient one may carry the wait parsed from Retry-After.
const QDateTime kNow(QDate(2025, 1, 31), QTime(9, 30), QTimeZone::utc());

TEST(RelayJsonTest, RetryAfterAsSecondsOrHttpDateClampedToFiveMinutes) {
  // An absent header and an empty one are different inputs with the same outcome, no wait.
  struct Case {
    std::optional<QByteArray> header;
    std::optional<double> seconds;
  };
  // Dates are measured from 09:30:00: 09:31:30 gives 90 s, 09:40:00 would be 600 s and is cut to
  // 300, and 09:00:00 is past and gives 0. Negative numbers also become 0. The words "nan" and
  // "inf" are refused although Qt's number parsing accepts them, and an ISO date is refused
  // because the header uses the HTTP form.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", std::nullopt},
      {" \t ", std::nullopt},
      {" 12 ", 12},
      {"0.5", 0.5},
      {"-3", 0},
      {"3600", 300},
      {"12abc", std::nullopt},
      {"nan", std::nullopt},
      {"inf", std::nullopt},
      {"1,000", std::nullopt},
      {"Fri, 31 Jan 2025 09:31:30 GMT", 90},
      {"Fri, 31 Jan 2025 09:40:00 GMT", 300},
      {"Fri, 31 Jan 2025 09:00:00 GMT", 0},
      {"2025-01-31T09:31:30Z", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header.value_or("<none>").toStdString());
    EXPECT_EQ(RelayJson::parseRetryAfter(c.header, kNow), c.seconds);
  }
}

TEST(RelayJsonTest, DatesAreWrittenInUtcWholeSecondsAndReadStrictly) {
  // 18:30 at an offset of 9 hours is 09:30 in UTC, and the 250 ms are dropped.
  EXPECT_EQ(RelayJson::encodeDate(QDateTime(QDate(2025, 1, 31), QTime(18, 30, 0, 250), QTimeZone(9 * 3600))),
            QStringLiteral("2025-01-31T09:30:00Z"));
  struct Case {
    QJsonValue value;
    std::optional<QDateTime> date;  // none: fails
  };
  // Reading is stricter than writing in one way and looser in another: a zone is required, but
  // fractions and offsets other than Z are accepted. 30 February has the right shape and is still
  // refused. The number is kNow in Unix seconds, so it fails for its type and not for its value.
  const Case cases[] = {
      {QStringLiteral("2025-01-31T09:30:00Z"), kNow},
      {QStringLiteral("2025-01-31T09:30:00.250Z"), kNow.addMSecs(250)},
      {QStringLiteral("2025-01-31T18:30:00+09:00"), kNow},
      {QStringLiteral("2025-01-31T09:30:00"), std::nullopt},  // no zone
      {QStringLiteral("2025-01-31"), std::nullopt},
      {QStringLiteral("2025-01-31 09:30:00Z"), std::nullopt},
      {QStringLiteral("2025-02-30T09:30:00Z"), std::nullopt},
      {QStringLiteral("tomorrow"), std::nullopt},
      {QJsonValue(1738315800), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.toVariant().toString().toStdString());
    const auto decoded = RelayJson::decodeDate(c.value);
    // Must hold before the comparison below, which dereferences the decoded value when a date is
    // expected.
    ASSERT_EQ(decoded.has_value(), c.date.has_value());
    if (c.date) {
      EXPECT_EQ(*decoded, *c.date);
    }
  }
  // The error quotes the input, so a log reader can see what the relay sent.
  EXPECT_EQ(RelayJson::decodeDate(QStringLiteral("tomorrow")).error(), QStringLiteral("Invalid ISO8601 date: tomorrow"));
}

TEST(RelayJsonTest, ErrorBodyNeedsBothCodeAndMessage) {
  // Members other than the two needed are ignored, so the relay can add some without breaking the
  // client.
  EXPECT_EQ(RelayJson::decodeErrorBody(R"({"code":"busy","message":"try later","x":1})"),
            (RelayJson::ErrorBody{"busy", "try later"}));
  EXPECT_EQ(RelayJson::decodeErrorBody(R"({"code":"busy"})"), std::nullopt);
  EXPECT_EQ(RelayJson::decodeErrorBody("<html>oops</html>"), std::nullopt);
  // A numeric code is not converted to text; the body then counts as having no usable error.
  EXPECT_EQ(RelayJson::decodeErrorBody(R"({"code":7,"message":"m"})"), std::nullopt);
}

TEST(RelayAuthErrorTest, DescriptionsAndClassification) {
  // The dash stands for a missing code and keeps the shape of the sentence.
  EXPECT_EQ(RelayAuthError::rejected(503, std::nullopt, std::nullopt).errorDescription(),
            QStringLiteral("Auth ticket request failed (status 503, code -)"));
  EXPECT_EQ(RelayAuthError::rejected(401, QStringLiteral("client_auth_invalid"), std::nullopt).errorDescription(),
            QStringLiteral("Auth ticket request failed (status 401, code client_auth_invalid)"));
  EXPECT_EQ(RelayAuthError::missingUserHash().errorDescription(), QStringLiteral("Device user hash unavailable"));
  EXPECT_EQ(RelayAuthError::invalidResponse().errorDescription(), QStringLiteral("Auth ticket response was not HTTP"));

  using K = TicketFailureKind;
  using T = RelayTransportError::Kind;
  struct Case {
    const char* name;
    TicketError error;
    TicketFailureKind kind;
  };
  // 599 and 600 mark the upper end of the server-error range. Among the 4xx rows, 408 and 429 are
  // transient while 401 and 403 are permanent. The 401 row is given a wait of 5 s to show that a
  // permanent failure drops it. A cancelled transfer is permanent, unlike the other two transport
  // errors, and an undecodable answer is transient.
  const Case cases[] = {
      {"invalid response", RelayAuthError::invalidResponse(), K::transientFailure()},
      {"missing hash", RelayAuthError::missingUserHash(), K::permanent()},
      {"503 keeps its wait", RelayAuthError::rejected(503, std::nullopt, 7.0), K::transientFailure(7.0)},
      {"500", RelayAuthError::rejected(500, std::nullopt, std::nullopt), K::transientFailure()},
      {"599", RelayAuthError::rejected(599, std::nullopt, std::nullopt), K::transientFailure()},
      {"429", RelayAuthError::rejected(429, std::nullopt, 3.0), K::transientFailure(3.0)},
      {"408", RelayAuthError::rejected(408, std::nullopt, std::nullopt), K::transientFailure()},
      {"401", RelayAuthError::rejected(401, QStringLiteral("client_auth_invalid"), 5.0), K::permanent()},
      {"403", RelayAuthError::rejected(403, std::nullopt, std::nullopt), K::permanent()},
      {"600", RelayAuthError::rejected(600, std::nullopt, std::nullopt), K::permanent()},
      {"time-out", RelayTransportError{T::timedOut, "t"}, K::transientFailure()},
      {"connection failure", RelayTransportError{T::failed, "f"}, K::transientFailure()},
      {"cancelled", RelayTransportError{T::cancelled, "c"}, K::permanent()},
      {"undecodable answer", RelayDecodingError{"Invalid ISO8601 date: x"}, K::transientFailure()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The comparison includes the wait, so a lost or invented Retry-After fails too.
    EXPECT_EQ(classifyTicketError(c.error), c.kind);
  }
}

}  // namespace
}  // namespace sorvane::online
