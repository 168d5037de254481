/*
 * Checks the bytes that response messages are encoded to, and the five-byte gRPC frame header put
 * in front of them. The encoded helper yields the bare message and framed the message with its
 * header, both as hex text, so a table of cases can compare them with literals. Two further tests
 * cover what the table cannot: a length that needs several header bytes, and the upper limit of a
 * frame.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "WireTestUtil.h"
#include "service/rpc/MessageReader.h"
#include "service/wire/Encode.h"

namespace parlet::wire {
namespace {

using testing::to_hex;

// Also checks on each call that encoded_size predicts the number of bytes encode really writes, so
// a new field has to be added to both.
template <class M>
std::string encoded(const M& message) {
  Bytes out;
  encode(message, out);
  EXPECT_EQ(out.size(), encoded_size(message)) << "encoded_size disagrees with encode";
  return to_hex(out);
}

// The header is a zero flag byte and a four-byte length, so an empty message still gives five zero
// bytes. A refused frame yields a marker that no hex text can equal.
template <class M>
std::string framed(const M& message) {
  auto frame = rpc::frame_message(message);
  return frame ? to_hex(*frame) : "<failed>";
}

struct EncodeCase {
  const char* name;
  std::function<std::string()> encode;
  std::string expected;
};

TEST(WireEncode, ResponsesAreWrittenByteForByte) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EngineSettings mic_empty;
  // Assigning an empty string makes the optional present, so the field is written as 3a 00; left
  // unset, it would not appear.
  mic_empty.selected_microphone = "";
  EngineSettings never;
  never.model_unload_timeout = "never";
  EngineSettings full{true, 4, 1.0f, 2.0f, 0.5f, {"Kube", "ab"}, std::nullopt, "never"};

  // Plain fields equal to their default are left out, and -0.0 counts as equal to 0.0 while NaN
  // does not. Entries of a repeated field are written even when empty, as the second device's 0a
  // 00 shows. A negative enum is widened to 64 bits first, so -1 takes ten varint bytes.
  const EncodeCase cases[] = {
      {"status idle, no model id", [] { return framed(GetStatusResponse{ENGINE_STATUS_IDLE, ""}); },
       "00 00 00 00 00"},
      {"status ready", [] { return framed(GetStatusResponse{ENGINE_STATUS_READY, ""}); }, "00 00 00 00 02 08 02"},
      {"unrecognised negative status is sign-extended", [] { return encoded(GetStatusResponse{-1, ""}); },
       "08 ff ff ff ff ff ff ff ff ff 01"},
      {"unload success", [] { return framed(UnloadModelResponse{true}); }, "00 00 00 00 02 08 01"},
      {"unload failure", [] { return framed(UnloadModelResponse{false}); }, "00 00 00 00 00"},
      {"health", [] { return encoded(HealthCheckResponse{true, "1.0.1"}); }, "08 01 12 05 31 2e 30 2e 31"},
      {"load refused with message", [] { return encoded(LoadModelResponse{false, "no"}); }, "12 02 6e 6f"},
      {"stop: -0.0 seconds left out", [] { return encoded(StopRecordingResponse{"", -0.0, 0}); }, ""},
      {"stop: NaN seconds written", [nan] { return encoded(StopRecordingResponse{"", nan, 0}); },
       "11 00 00 00 00 00 00 f8 7f"},
      {"stop: every field", [] { return encoded(StopRecordingResponse{"hi", 1.5, 300}); },
       "0a 02 68 69 11 00 00 00 00 00 00 f8 3f 18 ac 02"},
      {"settings: present empty microphone", [mic_empty] { return encoded(GetSettingsResponse{mic_empty}); },
       "0a 02 3a 00"},
      {"settings: unload timeout never", [never] { return encoded(GetSettingsResponse{never}); },
       "0a 07 42 05 6e 65 76 65 72"},
      {"settings: absent", [] { return encoded(GetSettingsResponse{}); }, ""},
      {"settings: present and empty", [] { return encoded(GetSettingsResponse{EngineSettings{}}); }, "0a 00"},
      {"settings: every field in number order", [full] { return encoded(full); },
       "08 01 10 04 1d 00 00 80 3f 25 00 00 00 40 2d 00 00 00 3f 32 04 4b 75 62 65 32 02 61 62 42 05 6e 65 76 65 "
       "72"},
      {"settings: negative zero floats left out",
       [] { return encoded(EngineSettings{false, 0, -0.0f, 0.0f, -0.0f, {}, std::nullopt, ""}); }, ""},
      {"token starting at 0 ms has no field 2", [] { return encoded(TokenTimestamp{"a", 0, 80}); },
       "0a 01 61 18 50"},
      {"transcript with tokens",
       [] { return encoded(TranscribeResponse{"hi", 12, {{"h", 0, 40}, {"i", 40, 200}}}); },
       "0a 02 68 69 10 0c 1a 05 0a 01 68 18 28 1a 08 0a 01 69 10 28 18 c8 01"},
      {"empty transcript", [] { return framed(StreamChunkResponse{}); }, "00 00 00 00 00"},
      {"devices, each its own occurrence",
       [] { return encoded(ListAudioDevicesResponse{{{"Mic", true}, {"", false}}}); },
       "0a 07 0a 03 4d 69 63 10 01 0a 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.encode(), c.expected);
  }
}

TEST(WireEncode, FrameLengthIsBigEndianAndCoversLongMessages) {
  TranscribeResponse response{std::string(70000, 'x'), 0, {}};
  auto frame = rpc::frame_message(response);
  ASSERT_TRUE(frame);
  // Header, key, length varint and text. This must hold before the bytes below are indexed.
  ASSERT_EQ(frame->size(), 5u + 1 + 3 + 70000);
  // Each byte is widened to unsigned before the shift, as a plain byte would become a signed int.
  // Here 00 01 11 74 gives 65536 + 4352 + 116 = 70004.
  const std::uint32_t length = (std::uint32_t{(*frame)[1]} << 24) | (std::uint32_t{(*frame)[2]} << 16) |
                               (std::uint32_t{(*frame)[3]} << 8) | (*frame)[4];
  EXPECT_EQ((*frame)[0], 0);
  EXPECT_EQ(length, 70004u);
  // Skips the header: 0a is the key, and f0 a2 04 is 112 + 34 * 128 + 4 * 16384 = 70000.
  EXPECT_EQ(to_hex(Bytes(frame->begin() + 5, frame->begin() + 9)), "0a f0 a2 04");
}

TEST(WireEncode, OversizedResponseCannotBeFramed) {
  // An empty result means the length is accepted; this is the largest value four bytes can hold.
  // Passing the bare length tests the limit without building a 4 GB message.
  EXPECT_FALSE(rpc::check_frame_length(0xFFFFFFFFull).has_value());
  auto refusal = rpc::check_frame_length(0x100000000ull);
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->code, rpc::StatusCode::ResourceExhausted);
  EXPECT_EQ(refusal->message, "Cannot return body with more than 4GB of data but got 4294967296 bytes");
}

}  // namespace
}  // namespace parlet::wire
