// The engine over real ONNX Runtime runs of the generated test models (tools/testmodels), whose transcripts are
// known in advance from the audio code.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "LogCapture.h"
#include "TestModelAudio.h"
#include "engine/TranscriptionEngine.h"

namespace parlet {
namespace {

namespace tm = quillon::testmodels;

// Gives the directory as a string, the form in which load_model takes it and model_path reports
// it.
std::string dir(std::string_view variant) { return tm::model_dir(variant).string(); }

// Joins the parts end to end. When boundaries is given, the total length after each part is
// appended to it, so two parts of 6400 samples give 6400 and 12800. The last boundary thus equals
// the buffer length.
std::vector<float> concat(std::initializer_list<std::vector<float>> parts, std::vector<uint64_t>* boundaries) {
  std::vector<float> out;
  for (const auto& part : parts) {
    out.insert(out.end(), part.begin(), part.end());
    if (boundaries) boundaries->push_back(out.size());
  }
  return out;
}

// The default settings decode with beam search, so tests that want greedy decoding switch it off
// and leave the other settings alone.
TranscriptionConfig greedy() {
  TranscriptionConfig config;
  config.use_beam_search = false;
  return config;
}

// Gives each test its own engine with the standard variant loaded. A fatal failure in SetUp keeps
// the test body from running, so the tests can rely on a loaded model.
class ParakeetEngine : public ::testing::Test {
 protected:
  TranscriptionEngine engine;
  testing::LogCapture log;

  void SetUp() override { ASSERT_TRUE(engine.load_model(dir("standard"))); }

  // Passes no boundaries, so the whole audio is one segment. A failed call comes back as text
  // starting with "error: ", so the caller's comparison fails and shows the cause.
  std::string text_of(std::string_view spoken, const TranscriptionConfig& config) {
    const auto samples = tm::audio_for_text(dir("standard"), spoken);
    auto result = engine.transcribe_segments(samples, {}, config, false);
    return result ? result->text : "error: " + result.error().full_message();
  }
};

TEST_F(ParakeetEngine, TranscribesExactlyWithGreedyAndBeamSearch) {
  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);
  EXPECT_EQ(text_of("hello world.", greedy()), "hello world.");
  EXPECT_EQ(text_of("hello world.", TranscriptionConfig{}), "hello world.");
  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);
}

// The audio carries the uncleaned words, so the differences arise after decoding: the filler "um"
// goes, three times "i" becomes one, and the two words "open ai" match the single custom word
// "OpenAI".
TEST_F(ParakeetEngine, CleansAndCorrectsTheModelText) {
  EXPECT_EQ(text_of("um i i i think it is good", greedy()), "i think it is good");
  TranscriptionConfig config = greedy();
  config.custom_words = {"OpenAI"};
  EXPECT_EQ(text_of("we use open ai daily", config), "we use OpenAI daily");
}

// 4799 samples are one short of the 4800 a segment needs, which is 300 ms at 16 samples per
// millisecond. The silent part must add neither text nor a trailing blank.
TEST_F(ParakeetEngine, SegmentsAreDecodedSeparatelyAndJoinedWithABlank) {
  std::vector<uint64_t> boundaries;
  const auto samples = concat({tm::audio_for_text(dir("standard"), "hello there."),
                               tm::audio_for_text(dir("standard"), "how are you?"),
                               std::vector<float>(4799, 0.0f)},  // too short: skipped
                              &boundaries);
  auto result = engine.transcribe_segments(samples, boundaries, greedy(), false);
  ASSERT_TRUE(result) << result.error().full_message();
  EXPECT_EQ(result->text, "hello there. how are you?");
  EXPECT_TRUE(log.has("DEBUG", "Skipping short segment: 4799 samples"));
}

TEST_F(ParakeetEngine, TokenTimesAreOffsetBySegmentStart) {
  std::vector<uint64_t> boundaries;
  // Each part: two silent frames, one frame per token, two silent frames (80 ms each).
  const auto first = tm::audio_for_text(dir("standard"), "hello");  // 5 frames = 400 ms
  const auto samples = concat({first, tm::audio_for_text(dir("standard"), "world")}, &boundaries);
  auto result = engine.transcribe_segments(samples, boundaries, greedy(), true);
  ASSERT_TRUE(result) << result.error().full_message();
  EXPECT_EQ(result->text, "hello world");
  ASSERT_EQ(result->tokens.size(), 2u);
  EXPECT_EQ(result->tokens[0], (TokenTimestamp{" hello", 160, 210}));
  // The second segment starts at 400 ms, so the 160 ms of silence before its word gives 560 ms.
  // Without the offset both tokens would carry the same times.
  EXPECT_EQ(result->tokens[1], (TokenTimestamp{" world", 560, 610}));
}

// Reloads swap the sessions while other threads transcribe: every transcription must see a whole model, old or
// new, and give the exact text; loads that overlap are refused, never run twice.
TEST_F(ParakeetEngine, LoadsDuringTranscriptionsSwapWholeModels) {
  const auto samples = tm::audio_for_text(dir("standard"), "good morning.");
  std::atomic<bool> stop = false;
  std::atomic<int> refused = 0;
  // Alternates between two variants that must give the same text for the same audio. A load may be
  // refused here, but only with the message for an overlapping load.
  std::thread reloader([&] {
    for (int i = 0; !stop; ++i) {
      auto loaded = engine.load_model(dir(i % 2 ? "nemo80" : "standard"));
      if (!loaded) {
        EXPECT_EQ(loaded.error().message(), "Model is already loading");
        ++refused;
      }
    }
  });
  std::vector<std::thread> speakers;
  for (int t = 0; t < 2; ++t)
    speakers.emplace_back([&] {
      for (int i = 0; i < 15; ++i) {
        auto result = engine.transcribe_segments(samples, {}, greedy(), false);
        ASSERT_TRUE(result) << result.error().full_message();
        EXPECT_EQ(result->text, "good morning.");
      }
    });
  // The speakers are joined before stop is set, so reloads go on for as long as they transcribe.
  // Both joins come before the locals that the threads hold by reference go away.
  for (auto& speaker : speakers) speaker.join();
  stop = true;
  reloader.join();
  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);
  EXPECT_TRUE(engine.has_model());
}

struct LoadErrorCase {
  std::string variant;
  std::string expected_in_message;
};

void PrintTo(const LoadErrorCase& c, std::ostream* os) { *os << c.variant; }

class LoadErrors : public ::testing::TestWithParam<LoadErrorCase> {};

// message() gives the outermost text, the same for all rows, while full_message() also holds the
// cause, which differs by row. The transcription at the end shows that the old model still works,
// not just that path and status are unchanged.
TEST_P(LoadErrors, FailWithTheCauseAndKeepThePreviousModel) {
  TranscriptionEngine engine;
  ASSERT_TRUE(engine.load_model(dir("standard")));
  auto failed = engine.load_model(dir(GetParam().variant));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to load Parakeet model");
  EXPECT_NE(failed.error().full_message().find(GetParam().expected_in_message), std::string::npos)
      << failed.error().full_message();
  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);
  EXPECT_EQ(engine.model_path(), dir("standard"));
  const auto samples = tm::audio_for_text(dir("standard"), "yes");
  auto result = engine.transcribe_segments(samples, {}, greedy(), false);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "yes");
}

INSTANTIATE_TEST_SUITE_P(
    Variants, LoadErrors,
    ::testing::Values(LoadErrorCase{"does_not_exist", "ORT error: Load model from "},
                      LoadErrorCase{"missing_encoder", "encoder-model.onnx failed. File doesn't exist"},
                      LoadErrorCase{"corrupt_encoder", "ORT error: Load model from"},
                      LoadErrorCase{"corrupt_encoder", "Protobuf parsing failed"},
                      LoadErrorCase{"missing_vocab", "I/O error: "},
                      LoadErrorCase{"missing_blank", "I/O error: Missing <blk> token in vocabulary"},
                      LoadErrorCase{"absurd_token_id", "I/O error: Token id 18446744073709551615"},
                      LoadErrorCase{"vocab_not_utf8", "I/O error: "}),
    [](const ::testing::TestParamInfo<LoadErrorCase>& info) {
      // corrupt_encoder has two rows, and test names within a suite must be unique, so the index
      // is added.
      return info.param.variant + "_" + std::to_string(info.index);
    });

struct RunErrorCase {
  std::string variant;
  std::string error;
};

void PrintTo(const RunErrorCase& c, std::ostream* os) { *os << c.variant; }

class RunErrors : public ::testing::TestWithParam<RunErrorCase> {};

// These directories load; their networks fail at the first run. The segment is dropped with an error line and
// the call still succeeds, so a stream goes on.
TEST_P(RunErrors, DropTheSegmentAndLogTheLibraryError) {
  testing::LogCapture log;
  TranscriptionEngine engine;
  ASSERT_TRUE(engine.load_model(dir(GetParam().variant)));
  const auto samples = tm::audio_for_text(dir("standard"), "hello world.");
  // Timestamps are asked for, since without them the token list would be empty anyway and its
  // check would prove nothing.
  auto result = engine.transcribe_segments(samples, {}, greedy(), true);
  ASSERT_TRUE(result) << result.error().full_message();
  EXPECT_EQ(result->text, "");
  EXPECT_TRUE(result->tokens.empty());
  EXPECT_TRUE(log.has("ERROR", "Transcription error: " + GetParam().error));
  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, RunErrors,
    ::testing::Values(RunErrorCase{"missing_features_lens", "Model output not found: features_lens"},
                      RunErrorCase{"missing_encoded_lengths", "Model output not found: encoded_lengths"},
                      RunErrorCase{"missing_state2", "Model input not found: input_states_2"},
                      RunErrorCase{"state_input_rank2", "Failed to get tensor shape for input: input_states_1"}),
    [](const ::testing::TestParamInfo<RunErrorCase>& info) { return info.param.variant; });

// Unlike after a failed reload, there is no earlier model to fall back on, so the status is IDLE
// and a later call is refused.
TEST(ParakeetEngineLoad, FailedFirstLoadLeavesNoModel) {
  TranscriptionEngine engine;
  auto failed = engine.load_model(dir("missing_blank"));
  ASSERT_FALSE(failed);
  EXPECT_EQ(engine.status(), ENGINE_STATUS_IDLE);
  const auto samples = tm::audio_for_text(dir("standard"), "yes");
  auto result = engine.transcribe_segments(samples, {}, std::nullopt, false);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "No model loaded");
}

}  // namespace
}  // namespace parlet
