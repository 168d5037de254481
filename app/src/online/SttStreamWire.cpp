/*
 * Converts between the session's values and what travels on the relay's websocket. Outgoing
 * samples become 16-bit integers in one byte buffer, which is then cut into messages. Incoming
 * text is parsed as JSON into a frame whose kind decides which of its fields carry meaning, and
 * input that cannot be read yields an ignored frame instead of an error. Close codes map to
 * reasons, which closeDisposition later turns into a decision.
 */
#include "src/online/SttStreamWire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <cstdint>
#include <limits>

namespace sorvane::online {

SttInboundFrame SttInboundFrame::result(QString text, bool isFinal, std::optional<int> sttLatencyMs) {
  SttInboundFrame frame;
  frame.kind = Kind::result;
  frame.text = std::move(text);
  frame.isFinal = isFinal;
  frame.sttLatencyMs = sttLatencyMs;
  return frame;
}

SttInboundFrame SttInboundFrame::error(QString code, QString message) {
  SttInboundFrame frame;
  frame.kind = Kind::error;
  frame.code = std::move(code);
  frame.message = std::move(message);
  return frame;
}

SttInboundFrame SttInboundFrame::of(Kind kind) {
  SttInboundFrame frame;
  frame.kind = kind;
  return frame;
}

QList<QByteArray> pcm16Frames(std::span<const float> samples) {
  QList<QByteArray> frames;
  if (samples.empty()) return frames;
  QByteArray all;
  all.resize(static_cast<qsizetype>(samples.size() * 2));
  char* out = all.data();
  for (float x : samples) {
    // A comparison with not-a-number is false, so it takes the ceiling like 1.0 and above.
    const auto value = x < 1.0f ? static_cast<std::int16_t>(std::max(x, -1.0f) * 32767.0f)
                                : std::int16_t{32767};
    // The unsigned copy keeps the bit pattern, so the shift brings in no sign bits: -1.0 becomes
    // -32767, which is 0x8001, and goes out as 01 80.
    const auto bits = static_cast<std::uint16_t>(value);
    *out++ = static_cast<char>(bits & 0xff);
    *out++ = static_cast<char>(bits >> 8);
  }
  // The step is an even number of bytes, so a sample is never split between messages. One second
  // of audio, 16000 samples or 32000 bytes, gives a message of 25600 bytes and one of 6400, since
  // mid() stops at the end of the buffer.
  for (qsizetype at = 0; at < all.size(); at += kSttMaxBinaryMessageBytes) {
    frames.append(all.mid(at, kSttMaxBinaryMessageBytes));
  }
  return frames;
}

namespace {

std::optional<int> wholeNumber(const QJsonValue& value) {
  if (!value.isDouble()) return std::nullopt;
  const double number = value.toDouble();
  // The range is tested before the cast because converting a double that does not fit into an int
  // is undefined. 120.0 gives 120; 120.5 and 3000000000 give none.
  if (number != std::floor(number) || number < std::numeric_limits<int>::min() ||
      number > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(number);
}

}  // namespace

SttInboundFrame parseInboundFrame(const QString& text) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
  // A default frame has the kind ignored, so malformed text, arrays and bare values all end here.
  if (error.error != QJsonParseError::NoError || !document.isObject()) return {};
  const QJsonObject object = document.object();

  // A string type decides alone: {"type":"x","text":"hi"} is ignored although it has text. With a
  // numeric type the frame is still read by its text.
  if (const QJsonValue type = object.value(QStringLiteral("type")); type.isString()) {
    const QString name = type.toString();
    if (name == QStringLiteral("eos")) return SttInboundFrame::of(SttInboundFrame::Kind::completionMarker);
    if (name == QStringLiteral("end_of_utterance")) return SttInboundFrame::of(SttInboundFrame::Kind::endOfUtterance);
    if (name == QStringLiteral("error")) {
      const QJsonValue code = object.value(QStringLiteral("code"));
      const QJsonValue message = object.value(QStringLiteral("message"));
      return SttInboundFrame::error(code.isString() ? code.toString() : QStringLiteral("unknown"),
                                    message.isString() ? message.toString() : QString());
    }
    return {};
  }
  const QJsonValue recognised = object.value(QStringLiteral("text"));
  if (!recognised.isString()) return {};
  const QJsonValue isFinal = object.value(QStringLiteral("is_final"));
  // A missing or non-boolean is_final makes the result a partial, and an unusable latency drops
  // only the latency, not the text.
  return SttInboundFrame::result(recognised.toString(), isFinal.isBool() && isFinal.toBool(),
                                 wholeNumber(object.value(QStringLiteral("stt_latency_ms"))));
}

SttCloseReason closeReason(int code) {
  switch (code) {
    case 1000: return SttCloseReason::normal;
    case 1008: return SttCloseReason::authRejected;
    case 1009: return SttCloseReason::frameTooLarge;
    case 1011: return SttCloseReason::upstreamFailure;
    case 4001: return SttCloseReason::maxDuration;
    case 4002: return SttCloseReason::silenceTimeout;
    case 4003: return SttCloseReason::upstreamQuota;
    case 4004: return SttCloseReason::serverShutdown;
    // Standard codes without a case of their own, such as 1001 and 1006, land here too, so
    // closeDisposition makes them fall back to the local engine while reconnects remain.
    default: return SttCloseReason::abnormal;
  }
}

QString closeReasonName(SttCloseReason reason) {
  switch (reason) {
    case SttCloseReason::normal: return QStringLiteral("normal");
    case SttCloseReason::authRejected: return QStringLiteral("authRejected");
    case SttCloseReason::frameTooLarge: return QStringLiteral("frameTooLarge");
    case SttCloseReason::upstreamFailure: return QStringLiteral("upstreamFailure");
    case SttCloseReason::maxDuration: return QStringLiteral("maxDuration");
    case SttCloseReason::silenceTimeout: return QStringLiteral("silenceTimeout");
    case SttCloseReason::upstreamQuota: return QStringLiteral("upstreamQuota");
    case SttCloseReason::serverShutdown: return QStringLiteral("serverShutdown");
    case SttCloseReason::abnormal: return QStringLiteral("abnormal");
  }
  return QStringLiteral("abnormal");
}

}  // namespace sorvane::online
