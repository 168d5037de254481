#pragma once
// The JSON conventions of every relay call: snake_case keys (written as such by each caller), dates written as
// ISO-8601 in UTC without fractional seconds and read strictly with or without them, the relay's error body, and
// the Retry-After header in either of its forms.
//
// Thread-safety: pure functions; any thread.

#include "common/Expected.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace sorvane::online::RelayJson {

// The body of a relay refusal; both members are required.
struct ErrorBody {
  QString code;
  QString message;
  bool operator==(const ErrorBody&) const = default;
};

// None when `body` is not JSON or lacks a text "code" or "message".
std::optional<ErrorBody> decodeErrorBody(const QByteArray& body);

// "2025-01-31T09:30:00Z": UTC, whole seconds.
QString encodeDate(const QDateTime& date);

// An internet date-time (RFC 3339): "YYYY-MM-DDTHH:MM:SS", optional fractional seconds, then "Z" or "±HH:MM".
// Anything else (no zone, a bare date, a space separator, another type) fails with
// "Invalid ISO8601 date: <text>" (a non-text value: "Expected a date string").
quillon::Expected<QDateTime, QString> decodeDate(const QJsonValue& value);

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), read in the C locale; none when it does not match.
std::optional<QDateTime> parseHttpDate(const QString& text);

// Seconds to wait: a finite number or an HTTP date's distance from `now`, clamped to 0...300; none for no header,
// a blank one, a non-finite number or anything else.
std::optional<double> parseRetryAfter(const std::optional<QByteArray>& header, const QDateTime& now);

}  // namespace sorvane::online::RelayJson
