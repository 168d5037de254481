/*
 * Checks how float audio becomes binary stream messages, how inbound text messages become
 * SttInboundFrame values, and how close codes become reasons and names. The tests run tables or
 * small arrays of input straight through these functions, with no socket and no shared state, so
 * their order is free. Some checks compare raw hex bytes, so that the byte order is pinned without
 * relying on the decoding helper.
 */
#include "src/online/SttStreamWire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace sorvane::online {
namespace {

// Joins byte pairs by shifting, so the result does not depend on the host's byte order. An odd
// last byte is dropped, as the loop needs a full pair.
std::vector<qint16> samplesOf(const QByteArray& message) {
  std::vector<qint16> out;
  for (qsizetype i = 0; i + 1 < message.size(); i += 2) {
    // The cast to unsigned comes before widening: where char is signed, 0xff would become -1 and
    // its sign bits would swamp the high byte in the OR.
    const auto low = static_cast<quint8>(message[i]);
    const auto high = static_cast<quint8>(message[i + 1]);
    out.push_back(static_cast<qint16>(static_cast<quint16>(low | (high << 8))));
  }
  return out;
}

TEST(SttStreamWireTest, SamplesAreClampedScaledTruncatedAndLittleEndian) {
  struct Row {
    float in;
    qint16 out;
  };
  // The scale is 32767 with the fraction cut off towards zero: 0.5 gives 16383.5 and so 16383,
  // 0.99999 gives 32766.67 and so 32766. Negative full scale is therefore -32767, not -32768, and
  // NaN lands on the upper limit.
  const Row rows[] = {{1.0f, 32767},  {1.5f, 32767},   {std::numeric_limits<float>::quiet_NaN(), 32767},
                      {-1.0f, -32767}, {-3.0f, -32767}, {0.5f, 16383},
                      {-0.5f, -16383}, {0.0f, 0},       {0.99999f, 32766}};
  for (const Row& row : rows) {
    const float one[] = {row.in};
    const QList<QByteArray> frames = pcm16Frames(one);
    ASSERT_EQ(frames.size(), 1) << row.in;
    EXPECT_EQ(samplesOf(frames[0]), std::vector<qint16>{row.out}) << row.in;
  }
  const float two[] = {0.5f, -0.5f};
  // 16383 is 0x3fff, sent as ff 3f; -16383 is 0xc001, sent as 01 c0.
  EXPECT_EQ(pcm16Frames(two).at(0), QByteArray::fromHex("ff3f01c0"));
}

TEST(SttStreamWireTest, AudioIsCutIntoMessagesOfAtMost25600Bytes) {
  EXPECT_TRUE(pcm16Frames({}).isEmpty());
  // 12800 samples of two bytes fill one message exactly, and no empty second message may follow.
  const std::vector<float> exact(12800, 0.25f);
  ASSERT_EQ(pcm16Frames(exact).size(), 1);
  EXPECT_EQ(pcm16Frames(exact)[0].size(), 25600);

  std::vector<float> over(12801, 0.0f);
  over.back() = 0.5f;
  const QList<QByteArray> frames = pcm16Frames(over);
  ASSERT_EQ(frames.size(), 2);
  EXPECT_EQ(frames[0].size(), 25600);
  EXPECT_EQ(frames[1], QByteArray::fromHex("ff3f"));  // the last sample, in order
}

TEST(SttStreamWireTest, InboundFramesAreReadByTypeThenText) {
  using Kind = SttInboundFrame::Kind;
  struct Row {
    const char* text;
    SttInboundFrame frame;
  };
  // The type decides first, and is case-sensitive; a type that is not a string counts as absent,
  // so the text is read. Fields of the wrong type fall back to their defaults: code 7 becomes
  // "unknown", "yes" is not final, and a latency of 42.5 is dropped.
  const Row rows[] = {
      {R"({"type":"eos"})", SttInboundFrame::of(Kind::completionMarker)},
      {R"({"type":"end_of_utterance"})", SttInboundFrame::of(Kind::endOfUtterance)},
      {R"({"type":"error"})", SttInboundFrame::error("unknown", "")},
      {R"({"type":"error","code":"quota","message":"out of minutes"})", SttInboundFrame::error("quota", "out of minutes")},
      {R"({"type":"error","code":7,"message":false})", SttInboundFrame::error("unknown", "")},
      {R"({"type":"partial","text":"hello"})", SttInboundFrame::of(Kind::ignored)},
      {R"({"type":"EOS"})", SttInboundFrame::of(Kind::ignored)},
      {R"({"text":"hello"})", SttInboundFrame::result("hello", false)},
      {R"({"text":"hello","is_final":true,"stt_latency_ms":420})", SttInboundFrame::result("hello", true, 420)},
      {R"({"text":"hi","is_final":"yes","stt_latency_ms":42.5})", SttInboundFrame::result("hi", false)},
      {R"({"type":3,"text":"typed"})", SttInboundFrame::result("typed", false)},
      {R"({"text":12})", SttInboundFrame::of(Kind::ignored)},
      {R"(["text"])", SttInboundFrame::of(Kind::ignored)},
      {"not json", SttInboundFrame::of(Kind::ignored)},
      {"", SttInboundFrame::of(Kind::ignored)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(parseInboundFrame(QString::fromUtf8(row.text)), row.frame) << row.text;
  }
}

TEST(SttStreamWireTest, CloseCodesMapToReasonsAndEveryOtherCodeIsAbnormal) {
  struct Row {
    int code;
    SttCloseReason reason;
    const char* name;
  };
  const Row rows[] = {{1000, SttCloseReason::normal, "normal"},
                      {1008, SttCloseReason::authRejected, "authRejected"},
                      {1009, SttCloseReason::frameTooLarge, "frameTooLarge"},
                      {1011, SttCloseReason::upstreamFailure, "upstreamFailure"},
                      {4001, SttCloseReason::maxDuration, "maxDuration"},
                      {4002, SttCloseReason::silenceTimeout, "silenceTimeout"},
                      {4003, SttCloseReason::upstreamQuota, "upstreamQuota"},
                      {4004, SttCloseReason::serverShutdown, "serverShutdown"},
                      {1006, SttCloseReason::abnormal, "abnormal"},
                      {1001, SttCloseReason::abnormal, "abnormal"},
                      {0, SttCloseReason::abnormal, "abnormal"}};
  for (const Row& row : rows) {
    EXPECT_EQ(closeReason(row.code), row.reason) << row.code;
    EXPECT_EQ(closeReasonName(closeReason(row.code)), QString::fromLatin1(row.name)) << row.code;
  }
}

}  // namespace
}  // namespace sorvane::online
