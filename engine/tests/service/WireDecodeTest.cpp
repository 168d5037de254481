/*
 * Feeds hand-written Protobuf bytes to the request decoders and checks the record or the exact
 * error text that comes back. Inputs meant to succeed mostly go through decoded, which reports an
 * unexpected error and hands back a default record; malformed ones go through failure, which turns
 * the result into a string for comparison with a table. The tests share no state, so their order
 * does not matter. To read the hex, split a one-byte key into field number (key >> 3) and wire
 * type (key & 7): 1a is field 3, length-delimited.
 */
#include <gtest/gtest.h>

#include <functional>

#include "WireTestUtil.h"
#include "service/wire/Decode.h"

namespace parlet::wire {
namespace {

using testing::concat;
using testing::hex;
using testing::repeat;

// An error is recorded without stopping the test, and a default T comes back so the caller's later
// checks still run. Those may then fail as well; the first message, which carries the decoder's
// text, is the one to read.
template <class T>
T decoded(const Bytes& bytes) {
  auto result = decode<T>(bytes);
  EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message());
  return result ? *result : T{};
}

// Input that decodes after all yields a marker that matches none of the expected texts, so a
// decoder that becomes too lenient shows up as a plain string mismatch.
template <class T>
std::string failure(const Bytes& bytes) {
  auto result = decode<T>(bytes);
  return result ? std::string("<decoded>") : result.error().message();
}

// Each malformed input and the complete status text it must produce.
struct FailureCase {
  // Shown through SCOPED_TRACE when the case fails, since one loop runs the whole table.
  const char* name;
  // A closure, because each case picks its own message type as the template argument of failure.
  std::function<std::string()> decode;
  std::string expected;
};

// The texts are compared whole, so rewording an error or changing how the field path is put
// together breaks this test.
TEST(WireDecode, MalformedMessagesFailWithExactTexts) {
  const std::string p = "failed to decode Protobuf message: ";
  // The path in a text starts at the innermost field and adds the enclosing one after it. In the
  // first case 1a 02 opens params with two bytes, and 12 inside it is field 2 with wire type 2, so
  // beam_size is named before params. An error in a key, or in a field the message does not
  // define, names just the enclosing fields, if there are any.
  const FailureCase cases[] = {
      {"beam_size as length-delimited inside params", [] { return failure<TranscribeRequest>(hex("1a 02 12 00")); },
       p + "TranscriptionParams.beam_size: TranscribeRequest.params: invalid wire type: LengthDelimited (expected "
           "Varint)"},
      {"blank_penalty as varint inside params", [] { return failure<TranscribeRequest>(hex("1a 02 18 00")); },
       p + "TranscriptionParams.blank_penalty: TranscribeRequest.params: invalid wire type: Varint (expected "
           "ThirtyTwoBit)"},
      {"custom word not UTF-8", [] { return failure<UpdateSettingsRequest>(hex("0a 03 32 01 ff")); },
       p + "EngineSettings.custom_words: UpdateSettingsRequest.settings: invalid string value: data is not UTF-8 "
           "encoded"},
      {"overlong UTF-8 model path", [] { return failure<LoadModelRequest>(hex("0a 02 c0 80")); },
       p + "LoadModelRequest.model_id: invalid string value: data is not UTF-8 encoded"},
      {"UTF-16 surrogate in device name", [] { return failure<StartRecordingRequest>(hex("0a 03 ed a0 80")); },
       p + "StartRecordingRequest.device_name: invalid string value: data is not UTF-8 encoded"},
      {"field number 0", [] { return failure<EmptyRequest>(hex("00")); }, p + "invalid tag value: 0"},
      {"field number 0 in a nested message", [] { return failure<TranscribeRequest>(hex("32 01 00")); },
       p + "TranscribeRequest.vad_config: invalid tag value: 0"},
      {"wire type 6", [] { return failure<TranscribeRequest>(hex("0e")); }, p + "invalid wire type value: 6"},
      {"wire type 7", [] { return failure<EmptyRequest>(hex("0f")); }, p + "invalid wire type value: 7"},
      {"key above 32 bits", [] { return failure<EmptyRequest>(hex("80 80 80 80 10")); },
       p + "invalid key value: 4294967296"},
      {"vad_config longer than the rest", [] { return failure<TranscribeRequest>(hex("32 05 0d 00")); },
       p + "TranscribeRequest.vad_config: buffer underflow"},
      {"nested field runs past the nested length",
       [] { return failure<TranscribeRequest>(hex("32 02 0d 00 00 80 3f")); },
       p + "TranscribeRequest.vad_config: delimited length exceeded"},
      {"float cut short inside vad_config", [] { return failure<StreamChunkRequest>(hex("22 03 0d 00 00")); },
       p + "VadConfig.threshold: StreamChunkRequest.vad_config: buffer underflow"},
      {"audio longer than the rest", [] { return failure<TranscribeRequest>(hex("0a 04 00 00")); },
       p + "TranscribeRequest.audio_pcm_f32le: buffer underflow"},
      {"value varint cut short", [] { return failure<TranscribeRequest>(hex("10 80")); },
       p + "TranscribeRequest.sample_rate: invalid varint"},
      {"value varint with a tenth byte above 1",
       [] { return failure<TranscribeRequest>(hex("10 ff ff ff ff ff ff ff ff ff 02")); },
       p + "TranscribeRequest.sample_rate: invalid varint"},
      {"value varint longer than ten bytes",
       [] { return failure<StreamChunkRequest>(hex("10 ff ff ff ff ff ff ff ff ff ff 01")); },
       p + "StreamChunkRequest.include_timestamps: invalid varint"},
      {"key varint cut short", [] { return failure<EmptyRequest>(hex("80")); }, p + "invalid varint"},
      {"unknown fixed32 cut short", [] { return failure<EmptyRequest>(hex("0d 01 02")); }, p + "buffer underflow"},
      {"unknown fixed64 cut short", [] { return failure<LoadModelRequest>(hex("11 01 02 03 04 05 06 07")); },
       p + "buffer underflow"},
      {"unknown bytes longer than the rest", [] { return failure<EmptyRequest>(hex("0a 05 01")); },
       p + "buffer underflow"},
      {"unknown field in params cut short", [] { return failure<TranscribeRequest>(hex("1a 02 35 00")); },
       p + "TranscribeRequest.params: buffer underflow"},
      {"stray end group", [] { return failure<EmptyRequest>(hex("0c")); }, p + "unexpected end group tag"},
      {"end group of another field", [] { return failure<EmptyRequest>(hex("0b 14")); },
       p + "unexpected end group tag"},
      {"group never closed", [] { return failure<EmptyRequest>(hex("0b 08 01")); }, p + "invalid varint"},
      {"defined field sent as end group", [] { return failure<TranscribeRequest>(hex("0c")); },
       p + "TranscribeRequest.audio_pcm_f32le: invalid wire type: EndGroup (expected LengthDelimited)"},
      {"defined field sent as start group", [] { return failure<VadConfig>(hex("13 14")); },
       p + "VadConfig.onset_frames: invalid wire type: StartGroup (expected Varint)"},
      {"defined float sent as fixed64", [] { return failure<EngineSettings>(hex("29 00 00 00 00 00 00 00 00")); },
       p + "EngineSettings.word_correction_threshold: invalid wire type: SixtyFourBit (expected ThirtyTwoBit)"},
      {"101 nested groups", [] { return failure<EmptyRequest>(concat({repeat("0b", 101), repeat("0c", 101)})); },
       p + "recursion limit reached"},
      {"100 nested groups inside params",
       [] {
         // Each group costs two bytes, a start and an end key: 7b is 15 << 3 | 3 and 7c is 15 << 3
         // | 4.
         auto groups = concat({repeat("7b", 100), repeat("7c", 100)});  // field 15: not defined in params
         // The length c8 01 is 72 + 128 = 200, the 100 start and 100 end keys. Entering params
         // takes one level of the limit, so 100 groups are too deep here although as many pass at
         // the top level.
         return failure<TranscribeRequest>(concat({hex("1a c8 01"), groups}));
       },
       p + "TranscribeRequest.params: recursion limit reached"},
  };
  // A mismatch does not end the loop, so one run shows every case that differs.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.decode(), c.expected);
  }
}

// The accepting side of the recursion limit: 100 groups at the top level, but 99 inside params.
TEST(WireDecode, GroupsWithinTheDepthBudgetAreSkipped) {
  EXPECT_TRUE(decode<EmptyRequest>(concat({repeat("0b", 100), repeat("0c", 100)})));
  auto groups = concat({repeat("7b", 99), repeat("7c", 99)});
  // c6 01 is 198, two keys for each of the 99 groups. The trailing 10 05 sets sample_rate, which
  // shows that reading resumes right after the nested message.
  auto request = decoded<TranscribeRequest>(concat({hex("1a c6 01"), groups, hex("10 05")}));
  EXPECT_TRUE(request.params.has_value());
  EXPECT_EQ(request.sample_rate, 5u);
}

// Zero bytes are a valid message in which each field keeps its default. A nested message that was
// not sent stays nullopt and does not become an empty record.
TEST(WireDecode, EmptyMessageIsTheDefaultRecord) {
  EXPECT_EQ(decoded<TranscribeRequest>({}), TranscribeRequest{});
  EXPECT_EQ(decoded<StreamChunkRequest>({}), StreamChunkRequest{});
  EXPECT_EQ(decoded<UpdateSettingsRequest>({}).settings, std::nullopt);
}

TEST(WireDecode, PresenceOfNestedAndOptionalFields) {
  // A params of length 0 is present with default contents, which has to stay distinct from no
  // params at all.
  auto empty_params = decoded<TranscribeRequest>(hex("1a 00"));
  ASSERT_TRUE(empty_params.params.has_value());
  EXPECT_EQ(*empty_params.params, TranscriptionParams{});

  // 08 00 sends use_beam_search as an explicit false, so the optional holds a value, while
  // beam_size was not sent and stays empty.
  auto beam_off = decoded<TranscribeRequest>(hex("1a 02 08 00"));
  // Stops the test if either level is missing, since the next lines dereference both optionals.
  ASSERT_TRUE(beam_off.params && beam_off.params->use_beam_search.has_value());
  EXPECT_FALSE(*beam_off.params->use_beam_search);
  EXPECT_FALSE(beam_off.params->beam_size.has_value());

  // The same distinction for a string: length 0 counts as sent and gives an empty device_name, not
  // nullopt.
  auto empty_device = decoded<StartRecordingRequest>(hex("0a 00"));
  EXPECT_EQ(empty_device.device_name, std::optional<std::string>(""));
  EXPECT_EQ(decoded<StartRecordingRequest>({}).device_name, std::nullopt);

  auto empty_settings = decoded<UpdateSettingsRequest>(hex("0a 00"));
  EXPECT_EQ(empty_settings.settings, std::optional<EngineSettings>(EngineSettings{}));
}

TEST(WireDecode, RepeatedOccurrencesMergeOrReplace) {
  // params twice: later scalars win, word lists are joined in order.
  auto request = decoded<TranscribeRequest>(hex("1a 05 10 05 2a 01 61  1a 05 10 07 2a 01 62"));
  ASSERT_TRUE(request.params);
  // Replacing the whole first params with the second would also give 7 here; the joined word list
  // below is what proves that the two were merged.
  EXPECT_EQ(request.params->beam_size, std::optional<std::uint32_t>(7));
  EXPECT_EQ(request.params->custom_words, (std::vector<std::string>{"a", "b"}));

  // audio twice: only the second remains.
  EXPECT_EQ(decoded<TranscribeRequest>(hex("0a 01 01 0a 02 02 03")).audio_pcm_f32le, hex("02 03"));

  // vad_config twice: merged field by field.
  auto chunk = decoded<StreamChunkRequest>(hex("22 02 10 03  22 02 18 09"));
  // The first occurrence carries just field 2 with 3 and the second just field 3 with 9. Both
  // survive, and threshold, which was not sent, stays 0.
  EXPECT_EQ(chunk.vad_config, std::optional<VadConfig>(VadConfig{0.0f, 3, 9}));
}

// A varint is read at up to 64 bits and narrowed afterwards, so a well-formed value too large for
// its field is accepted, unlike the malformed varints in the failure table.
TEST(WireDecode, VarintValuesAreWidenedOrTruncatedLikeTheReference) {
  // 4,294,983,296 = 2^32 + 16000: uint32 keeps the low 32 bits.
  EXPECT_EQ(decoded<TranscribeRequest>(hex("10 80 fd 80 80 10")).sample_rate, 16000u);
  // Any nonzero value must count as true. Testing the lowest bit alone would turn this 2 into
  // false.
  EXPECT_TRUE(decoded<TranscribeRequest>(hex("28 02")).skip_vad);
  EXPECT_TRUE(decoded<StreamChunkRequest>(hex("18 ff ff ff ff ff ff ff ff ff 01")).skip_vad);
  EXPECT_FALSE(decoded<StreamChunkRequest>(hex("18 80 00")).skip_vad);  // a non-shortest zero is still zero
}

TEST(WireDecode, UnknownFieldsOfEveryWireTypeAreSkipped) {
  // Field 15 as varint (78), fixed64 (79), length-delimited (7a), a group holding a varint (7b to
  // 7c) and fixed32 (7d). Each form has its own rule for where it ends.
  const Bytes unknown = hex("78 01  79 01 02 03 04 05 06 07 08  7a 01 00  7b 78 05 7c  7d 01 02 03 04");
  // The known fields follow the unknown ones, so they decode correctly only if skipping stopped at
  // exactly the right byte.
  auto request = decoded<TranscribeRequest>(concat({unknown, hex("10 05 20 01")}));
  EXPECT_EQ(request.sample_rate, 5u);
  EXPECT_TRUE(request.include_timestamps);
  EXPECT_TRUE(decode<EmptyRequest>(concat({hex("0a 03 61 62 63 10 01"), unknown})));
  // A field defined in another message is unknown here: StreamChunkRequest has no field 5 or 6.
  EXPECT_EQ(decoded<StreamChunkRequest>(hex("28 01 32 00")), StreamChunkRequest{});
}

TEST(WireDecode, StreamChunkRequestIsNumberedOnItsOwn) {
  // Keys 10, 18 and 22 are include_timestamps, skip_vad and vad_config here. In TranscribeRequest
  // fields 2 and 3 are sample_rate and params, and vad_config is field 6, so the two numberings
  // cannot be swapped.
  auto chunk = decoded<StreamChunkRequest>(hex("0a 04 00 00 80 3f 10 01 18 01 22 07 0d cd cc cc 3e 10 02"));
  EXPECT_EQ(chunk.audio_pcm_f32le, hex("00 00 80 3f"));
  EXPECT_TRUE(chunk.include_timestamps);
  EXPECT_TRUE(chunk.skip_vad);
  ASSERT_TRUE(chunk.vad_config);
  EXPECT_FLOAT_EQ(chunk.vad_config->threshold, 0.4f);
  EXPECT_EQ(chunk.vad_config->onset_frames, 2u);
}

TEST(WireDecode, EngineSettingsEveryField) {
  // The outer length 2a is 42, all the bytes after it; changing a string means adjusting its own
  // length and this one. Field 7 comes twice, as 3a 00 before field 8 and as 3a 01 78 after it, so
  // the input also covers fields that arrive out of number order.
  auto request = decoded<UpdateSettingsRequest>(
      hex("0a 2a 08 01 10 04 1d 00 00 80 3f 25 00 00 00 40 2d 00 00 00 3f 32 04 4b 75 62 65 32 03 67 52 50 3a 00 42 "
          "05 6e 65 76 65 72 3a 01 78"));
  ASSERT_TRUE(request.settings);
  const EngineSettings& s = *request.settings;
  EXPECT_TRUE(s.use_beam_search);
  EXPECT_EQ(s.beam_size, 4u);
  // Exact comparison works for these floats because 1, 2 and 0.5 have exact binary forms, unlike
  // the 0.4 used for the threshold above.
  EXPECT_EQ(s.blank_penalty, 1.0f);
  EXPECT_EQ(s.hot_word_weight, 2.0f);
  EXPECT_EQ(s.word_correction_threshold, 0.5f);
  EXPECT_EQ(s.custom_words, (std::vector<std::string>{"Kube", "gRP"}));
  EXPECT_EQ(s.selected_microphone, std::optional<std::string>("x"));  // the later occurrence wins
  EXPECT_EQ(s.model_unload_timeout, "never");
}

}  // namespace
}  // namespace parlet::wire
