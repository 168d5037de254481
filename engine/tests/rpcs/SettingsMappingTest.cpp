// Settings between the wire and the engine: what GetSettings shows, what UpdateSettings stores, and what a
// request's params override.
#include "service/handlers/SettingsMapping.h"

#include <gtest/gtest.h>

#include "service/handlers/TranscriptText.h"

namespace parlet::handlers {
namespace {

// Needs no server: a default-constructed config is what a new engine starts with, so these values
// must agree with what GetSettings returns from a fresh process.
TEST(SettingsMapping, FreshEngineSettingsOnTheWire) {
  wire::EngineSettings s = to_wire_settings(TranscriptionConfig{});
  EXPECT_TRUE(s.use_beam_search);
  EXPECT_EQ(s.beam_size, 4u);
  EXPECT_EQ(s.blank_penalty, 0.0f);
  EXPECT_EQ(s.hot_word_weight, 1.5f);
  EXPECT_EQ(s.word_correction_threshold, 0.18f);
  EXPECT_TRUE(s.custom_words.empty());
  EXPECT_FALSE(s.selected_microphone.has_value());
  EXPECT_EQ(s.model_unload_timeout, "never");
}

TEST(SettingsMapping, StoredValuesAreCutToTheWireWidths) {
  TranscriptionConfig config;
  // The stored size is wider than the 32-bit wire field. The conversion keeps the low 32 bits and
  // does not clamp, so 2^32 + 7 comes out as 7.
  config.beam_size = (1ull << 32) + 7;
  config.word_correction_threshold = 0.1;
  EXPECT_EQ(to_wire_settings(config).beam_size, 7u);
  // The double is rounded to the nearest float, which is exactly the literal 0.1f.
  EXPECT_EQ(to_wire_settings(config).word_correction_threshold, 0.1f);
}

TEST(SettingsMapping, UpdateStoresEveryFieldAsSentZerosIncluded) {
  // The application pushes exactly this at launch; none of it may be replaced by a default.
  wire::EngineSettings sent;
  // The fields not set here are zero, false or empty in a default-constructed message, and the
  // checks below expect those same values in the config instead of 4, 1.5 or 0.18.
  sent.blank_penalty = 1.0f;
  sent.selected_microphone = "USB mic";
  sent.model_unload_timeout = "5m";
  TranscriptionConfig stored = from_wire_settings(sent);
  EXPECT_FALSE(stored.use_beam_search);
  EXPECT_EQ(stored.beam_size, 0u);
  EXPECT_EQ(stored.blank_penalty, 1.0f);
  EXPECT_EQ(stored.hot_word_weight, 0.0f);
  EXPECT_EQ(stored.word_correction_threshold, 0.0);
  EXPECT_TRUE(stored.custom_words.empty());

  sent.word_correction_threshold = 0.18f;
  sent.custom_words = {"Sorvane", "parlet"};
  stored = from_wire_settings(sent);
  // The threshold is stored as a double widened from the float that was sent. 0.18f widens to
  // about 0.180000007, which is not equal to the double 0.18, so the expected value needs the
  // cast.
  EXPECT_EQ(stored.word_correction_threshold, static_cast<double>(0.18f));
  EXPECT_EQ(stored.custom_words, (std::vector<std::string>{"Sorvane", "parlet"}));
  // Round trip: the 32-bit value comes back unchanged.
  EXPECT_EQ(to_wire_settings(stored).word_correction_threshold, 0.18f);
}

// Builds a config from the params alone: fields left unset take the engine's defaults, and nothing
// comes from what UpdateSettings stored.
TEST(SettingsMapping, ParamsOverrideIgnoresStoredSettings) {
  TranscriptionConfig empty = override_from_params(wire::TranscriptionParams{});
  EXPECT_EQ(empty, TranscriptionConfig{}) << "an empty params message means the engine's defaults";

  wire::TranscriptionParams params;
  params.use_beam_search = false;
  // Unset and zero are different things here: an explicit false or 0 is kept, and so is the
  // negative weight below, while an unset field gets its default.
  params.beam_size = 0;
  params.hot_word_weight = -2.0f;
  params.custom_words = {"Kubernetes"};
  TranscriptionConfig config = override_from_params(params);
  EXPECT_FALSE(config.use_beam_search);
  EXPECT_EQ(config.beam_size, 0u);
  EXPECT_EQ(config.blank_penalty, 0.0f);
  EXPECT_EQ(config.hot_word_weight, -2.0f);
  // This default never passed through a 32-bit field, so it equals the double 0.18 exactly, unlike
  // a threshold that came over the wire.
  EXPECT_EQ(config.word_correction_threshold, 0.18);
  EXPECT_EQ(config.custom_words, (std::vector<std::string>{"Kubernetes"}));
}

TEST(TranscriptText, CountsCodePointsNotBytes) {
  EXPECT_EQ(character_count(""), 0u);
  EXPECT_EQ(character_count("hello"), 5u);
  // The string has 10 bytes: five ASCII characters, one two-byte and one three-byte sequence,
  // which makes 5 + 2 = 7 code points.
  EXPECT_EQ(character_count("na\xC3\xAFve \xE6\x97\xA5"), 7u);
}

// Token text and times are carried over as they are: the leading space of " b" is not trimmed, and
// the processing time is the second argument.
TEST(TranscriptText, ResponseKeepsTokensInOrder) {
  TranscriptResult result{"a b", {{"a", 0, 80}, {" b", 80, 160}}};
  wire::TranscriptResponse response = to_wire_response(result, 12);
  EXPECT_EQ(response.text, "a b");
  EXPECT_EQ(response.processing_time_ms, 12u);
  ASSERT_EQ(response.tokens.size(), 2u);
  EXPECT_EQ(response.tokens[1], (wire::TokenTimestamp{" b", 80, 160}));
}

}  // namespace
}  // namespace parlet::handlers
