/*
 * Gathers the bytes of successive reads in pending_, cuts off each complete line and leaves the
 * rest for the next call. forwardLine then decodes and trims the line, and isWarningOrError
 * decides whether its text is logged public or private.
 */
#include "src/engine/EngineStderrForwarder.h"

#include "src/engine/EngineText.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace sorvane::engine {

void EngineStderrForwarder::operator()(const QByteArray& chunk) {
  pending_.append(chunk);
  qsizetype start = 0;
  for (qsizetype newline = pending_.indexOf('\n'); newline >= 0; newline = pending_.indexOf('\n', start)) {
    // Decoding waits for the whole line, so a multi-byte character split across two reads is
    // joined before it is checked.
    forwardLine(pending_.mid(start, newline - start));
    start = newline + 1;
  }
  pending_.remove(0, start);
  // A runaway line without an end is forwarded in pieces rather than held for ever.
  if (pending_.size() > 64 * 1024) {
    forwardLine(pending_);
    pending_.clear();
  }
}

bool EngineStderrForwarder::isWarningOrError(const QString& line) {
  // WARN is padded to the width of ERROR, so two spaces follow it, as in "[12:00 WARN  x]".
  static const QRegularExpression header(QStringLiteral("^\\[\\S+ (WARN |ERROR) "));
  return line.startsWith(QStringLiteral("Error: ")) || header.match(line).hasMatch();
}

void EngineStderrForwarder::forwardLine(const QByteArray& line) const {
  QStringDecoder decoder(QStringDecoder::Utf8);
  const QString text = decoder.decode(line);
  if (decoder.hasError()) return;
  const QString trimmed = trimmedWhitespaceAndNewlines(text);
  if (trimmed.isEmpty()) return;
  if (isWarningOrError(text))  // the raw line: an indented continuation never counts
    logger_.info("engine: %{public}s", {trimmed});
  else
    logger_.info("engine: %s", {trimmed});
}

}  // namespace sorvane::engine
