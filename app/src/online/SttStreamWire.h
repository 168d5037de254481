#pragma once
// The wire format of the relay's speech stream, both directions on one websocket:
//   client to relay: binary LINEAR16 audio (signed 16-bit little-endian, 16 kHz mono), at most 25600 bytes
//                    (0.8 s) per message; one text message {"type":"eos"} at the end of the audio;
//   relay to client: one JSON object per text message (parseInboundFrame); binary messages are not used.
// A connection's close code is read as an SttCloseReason (closeReason).
//
// Thread-safety: free functions over values; any thread.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>
#include <span>

namespace sorvane::online {

// One inbound text frame, read.
struct SttInboundFrame {
  enum class Kind { result, error, completionMarker, endOfUtterance, ignored };

  Kind kind = Kind::ignored;
  QString text;                      // result
  bool isFinal = false;              // result
  std::optional<int> sttLatencyMs;   // result
  QString code;                      // error
  QString message;                   // error

  static SttInboundFrame result(QString text, bool isFinal, std::optional<int> sttLatencyMs = std::nullopt);
  static SttInboundFrame error(QString code, QString message);
  static SttInboundFrame of(Kind kind);

  bool operator==(const SttInboundFrame&) const = default;
};

// Why a stream connection ended.
enum class SttCloseReason {
  normal,
  authRejected,
  frameTooLarge,
  upstreamFailure,
  maxDuration,
  silenceTimeout,
  upstreamQuota,
  serverShutdown,
  abnormal
};

inline constexpr int kSttMaxBinaryMessageBytes = 25600;
inline constexpr const char* kSttEndOfStreamText = R"({"type":"eos"})";

// The samples as binary messages: each sample clamped to [-1, 1) and scaled by 32767 (truncated toward zero; 1.0
// and above, and not-a-number, give 32767), written little-endian and cut into pieces of at most 25600 bytes.
QList<QByteArray> pcm16Frames(std::span<const float> samples);

// One inbound text: "type" "eos", "end_of_utterance" or "error" give those frames; any other string type is
// ignored; without a string type, a string "text" gives a result (is_final when a boolean, stt_latency_ms when a
// whole number); anything else, and text that is not a JSON object, is ignored.
SttInboundFrame parseInboundFrame(const QString& text);

// A websocket close code: 1000 normal, 1008 authRejected, 1009 frameTooLarge, 1011 upstreamFailure, 4001
// maxDuration, 4002 silenceTimeout, 4003 upstreamQuota, 4004 serverShutdown; any other code abnormal.
SttCloseReason closeReason(int code);

// The reason's name as written in log lines ("normal", "authRejected", …).
QString closeReasonName(SttCloseReason reason);

}  // namespace sorvane::online
