/*
 * Reads and writes the small formats shared by the relay calls: error bodies, ISO dates and
 * Retry-After values. The parsers report bad input through an empty optional or an error text and
 * keep no state beyond their compiled patterns. parseRetryAfter() tries a number first and turns
 * to parseHttpDate() only if that fails.
 */
#include "src/online/RelayJson.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace sorvane::online::RelayJson {

std::optional<ErrorBody> decodeErrorBody(const QByteArray& body) {
  const QJsonDocument document = QJsonDocument::fromJson(body);
  if (!document.isObject()) return std::nullopt;
  const QJsonValue code = document.object().value(QStringLiteral("code"));
  const QJsonValue message = document.object().value(QStringLiteral("message"));
  if (!code.isString() || !message.isString()) return std::nullopt;
  return ErrorBody{code.toString(), message.toString()};
}

QString encodeDate(const QDateTime& date) {
  // Milliseconds are cut off, not rounded: 09:30:00.999 becomes 09:30:00Z.
  return date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

quillon::Expected<QDateTime, QString> decodeDate(const QJsonValue& value) {
  if (!value.isString()) return quillon::unexpected(QStringLiteral("Expected a date string"));
  const QString text = value.toString();
  static const QRegularExpression pattern(QStringLiteral(
      R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,9}))?(?:([Zz])|([+-])(\d{2}):(\d{2}))$)"));
  const QRegularExpressionMatch match = pattern.match(text);
  auto invalid = [&text] { return quillon::unexpected(QStringLiteral("Invalid ISO8601 date: ") + text); };
  if (!match.hasMatch()) return invalid();
  auto part = [&match](int i) { return match.captured(i).toInt(); };
  const QDate date(part(1), part(2), part(3));
  // The fraction is cut or padded to three digits before conversion: ".5" becomes "500",
  // ".123456789" becomes "123", and no fraction gives "000". Without the padding ".5" would count
  // as 5 ms.
  const QTime time(part(4), part(5), part(6), match.captured(7).left(3).leftJustified(3, QLatin1Char('0')).toInt());
  // The pattern checks only digit counts; this refuses 30 February, hour 24 and a leap second
  // written as 60.
  if (!date.isValid() || !time.isValid()) return invalid();
  int offset = 0;
  if (match.captured(8).isEmpty()) {
    if (part(10) > 23 || part(11) > 59) return invalid();
    // For "+09:00" this gives (9 * 60 + 0) * 60 = 32400 s, so 18:30 at that offset is returned as
    // 09:30 UTC. With "Z" the offset stays 0.
    offset = (part(10) * 60 + part(11)) * 60 * (match.captured(9) == QLatin1String("-") ? -1 : 1);
  }
  return QDateTime(date, time, Qt::OffsetFromUTC, offset).toUTC();
}

std::optional<QDateTime> parseHttpDate(const QString& text) {
  // "EEE, dd MMM yyyy HH:mm:ss" then the zone name, which must be GMT (or UTC) for an HTTP date.
  static const QRegularExpression pattern(QStringLiteral(R"(^(\w{3}, \d{2} \w{3} \d{4} \d{2}:\d{2}:\d{2}) (GMT|UTC)$)"));
  const QRegularExpressionMatch match = pattern.match(text);
  if (!match.hasMatch()) return std::nullopt;
  QDateTime date = QLocale::c().toDateTime(match.captured(1), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss"));
  if (!date.isValid()) return std::nullopt;
  // The parsed value is in local time; this relabels the same clock reading as UTC without
  // converting it, which would shift the result by the computer's own offset.
  date.setTimeZone(QTimeZone::utc());
  return date;
}

std::optional<double> parseRetryAfter(const std::optional<QByteArray>& header, const QDateTime& now) {
  if (!header) return std::nullopt;
  const QString text = QString::fromLatin1(*header).trimmed();
  if (text.isEmpty()) return std::nullopt;
  auto clamp = [](double seconds) { return std::clamp(seconds, 0.0, 300.0); };
  QLocale c = QLocale::c();
  // Makes "1,000" fail as a number instead of being read as 1000.
  c.setNumberOptions(QLocale::RejectGroupSeparator);
  bool isNumber = false;
  const double number = c.toDouble(text, &isNumber);
  if (isNumber) {
    // Must come before the clamp, since std::clamp would let a NaN through and turn infinity into
    // 300.
    if (!std::isfinite(number)) return std::nullopt;
    return clamp(number);
  }
  // A date 90 s ahead gives 90, one an hour ahead 300, and one already past 0.
  if (const std::optional<QDateTime> date = parseHttpDate(text))
    return clamp(static_cast<double>(now.msecsTo(*date)) / 1000.0);
  return std::nullopt;
}

}  // namespace sorvane::online::RelayJson
