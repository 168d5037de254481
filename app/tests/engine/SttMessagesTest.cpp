// The generated stt.v1 messages as the application relies on them: presence, unrecognised fields, equality and hash.
#include "src/engine/SttMessages.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace sorvane::engine {
namespace {

std::string bytes(const google::protobuf::Message& m) { return deterministicBytes(m); }

std::string hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned loop variable matters: as a signed char, a byte such as 0xcd would be negative
  // and index in front of digits.
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

TEST(SttMessages, NamesOfTheSchema) {
  EXPECT_EQ(stt::v1::TranscribeRequest::descriptor()->full_name(), "stt.v1.TranscribeRequest");
  EXPECT_EQ(stt::v1::SttEngine::service_full_name(), std::string("stt.v1.SttEngine"));
  EXPECT_EQ(stt::v1::EngineStatus_Name(stt::v1::ENGINE_STATUS_TRANSCRIBING), "ENGINE_STATUS_TRANSCRIBING");
}

TEST(SttMessages, EncodingOfOptionalAndDefaultFields) {
  stt::v1::EngineSettings settings;
  EXPECT_EQ(hex(bytes(settings)), "");  // field 7 absent
  settings.set_selected_microphone("");
  // The tag byte is field number * 8 + wire type: 7 * 8 + 2 = 0x3a.
  EXPECT_EQ(hex(bytes(settings)), "3a00");  // set to the empty text: field 7 with length 0
  settings.clear_selected_microphone();
  EXPECT_FALSE(settings.has_selected_microphone());

  stt::v1::VadConfig vad;
  vad.set_threshold(0.4f);
  vad.set_onset_frames(2);
  vad.set_hangover_frames(0);
  // 0d is field 1 as a 32-bit float, little-endian (0x3ecccccd), and 10 02 is field 2 as a varint.
  // The hangover of 0 is the default of a field without presence, so it is not written and reads
  // the same as one never set.
  EXPECT_EQ(hex(bytes(vad)), "0dcdcccc3e1002");  // fields 1 and 2 only

  stt::v1::TranscribeRequest empty;
  empty.set_sample_rate(16000);
  // 16000 = 125 * 128 + 0, so the varint is 80 (low seven bits 0, more to come) followed by 7d
  // (125).
  EXPECT_EQ(hex(bytes(empty)), "10807d");  // no field 1 for no samples

  stt::v1::StreamChunkRequest first;
  first.mutable_vad_config();  // present even when empty
  EXPECT_EQ(hex(bytes(first)), "2200");
}

TEST(SttMessages, UnrecognisedFieldsSurviveAndCount) {
  stt::v1::TranscribeResponse plain;
  plain.set_text("hi");
  std::string wire = plain.SerializeAsString();
  // The tag is 101 * 8 + 0 = 808 = 6 * 128 + 40, hence a8 06.
  const std::string extra = "\xa8\x06\x07";  // field 101, varint 7
  stt::v1::TranscribeResponse withExtra;
  ASSERT_TRUE(withExtra.ParseFromString(wire + extra));
  EXPECT_EQ(withExtra.text(), "hi");
  // Equality takes the unrecognised field into account although all the known fields match.
  EXPECT_FALSE(withExtra == plain);
  EXPECT_EQ(withExtra.SerializeAsString(), wire + extra);

  stt::v1::GetStatusResponse status;
  // The enum field keeps the number as it was read, and writing the message again gives the same
  // bytes.
  ASSERT_TRUE(status.ParseFromString(std::string("\x08\x07", 2)));
  EXPECT_EQ(static_cast<int>(status.status()), 7);
  EXPECT_EQ(hex(status.SerializeAsString()), "0807");
}

TEST(SttMessages, EqualityCoversPresenceAndHashFollowsEquality) {
  stt::v1::UpdateSettingsRequest absent;
  stt::v1::UpdateSettingsRequest present;
  // Calling the mutable accessor is enough to make the submessage present, even with nothing set
  // in it.
  present.mutable_settings();
  EXPECT_FALSE(absent == present);

  stt::v1::EngineSettings a;
  a.add_custom_words("x");
  a.set_blank_penalty(1.0f);
  // The same fields set in the opposite order: equality and hash depend on content, not on the
  // order of the calls.
  stt::v1::EngineSettings b;
  b.set_blank_penalty(1.0f);
  b.add_custom_words("x");
  EXPECT_TRUE(a == b);
  EXPECT_EQ(messageHash(a), messageHash(b));
  b.set_selected_microphone("");
  EXPECT_FALSE(a == b);

  // The bytes serve as a set key, and the empty but present microphone is enough to make b a
  // different key from a.
  std::unordered_set<std::string> seen;
  seen.insert(bytes(a));
  EXPECT_FALSE(seen.count(bytes(b)));
  EXPECT_FALSE(a.DebugString().empty());
}

}  // namespace
}  // namespace sorvane::engine
