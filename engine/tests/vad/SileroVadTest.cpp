// SileroVad over the stand-in model (real ONNX Runtime runs, probability chosen by the frame).
#include "vad/SileroVad.h"

#include "VadFrames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace parlet::vad {
namespace {

using testing::frame_with_probability;
using testing::marker_frame;
using testing::standin_path;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Must return a value, so it can't use ASSERT; a failed create is recorded as a non-fatal failure
// and yields null, which is why each caller asserts the pointer before using it.
std::unique_ptr<SileroVad> make(float threshold) {
  auto vad = SileroVad::create(standin_path("silero_standin.onnx"), threshold);
  EXPECT_TRUE(vad.has_value()) << (vad.has_value() ? "" : vad.error().message);
  return vad.has_value() ? std::move(vad).value() : nullptr;
}

// Pairs a threshold with whether create must accept it.
class SileroThreshold : public ::testing::TestWithParam<std::pair<float, bool>> {};

TEST_P(SileroThreshold, OnlyValuesFromZeroToOneAreAccepted) {
  const auto [threshold, accepted] = GetParam();
  auto vad = SileroVad::create(standin_path("silero_standin.onnx"), threshold);
  ASSERT_EQ(vad.has_value(), accepted);
  if (!accepted) {
    EXPECT_EQ(vad.error().message, "threshold must be between 0.0 and 1.0");
  }
}

// Both ends of the range are accepted. NaN needs its own case because every ordered comparison
// with it is false: a test for "below 0 or above 1" alone would let it through.
INSTANTIATE_TEST_SUITE_P(Values, SileroThreshold,
                         ::testing::Values(std::pair{1.5f, false}, std::pair{-0.1f, false},
                                           std::pair{std::numeric_limits<float>::quiet_NaN(), false},
                                           std::pair{std::numeric_limits<float>::infinity(), false},
                                           std::pair{0.0f, true}, std::pair{1.0f, true}, std::pair{0.3f, true}));

// Covers a path with no file, a file that is not a model, and an empty path. The size check
// demands text after the prefix, so a bare prefix without a cause fails.
TEST(SileroVadCreate, RuntimeFailuresNameTheCause) {
  for (const std::string& path : {standin_path("no_such_model.onnx"), standin_path("not_a_model.onnx"),
                                  std::string()}) {
    auto vad = SileroVad::create(path, 0.5f);
    ASSERT_FALSE(vad.has_value()) << path;
    EXPECT_THAT(vad.error().message, StartsWith("Failed to create VAD: ")) << path;
    EXPECT_GT(vad.error().message.size(), std::string("Failed to create VAD: ").size()) << path;
  }
}

// Both arguments are bad here, and the threshold's message must win; a create that opened the
// model first would report the load failure instead.
TEST(SileroVadCreate, ThresholdIsCheckedBeforeTheModel) {
  auto vad = SileroVad::create(standin_path("no_such_model.onnx"), 2.0f);
  ASSERT_FALSE(vad.has_value());
  EXPECT_EQ(vad.error().message, "threshold must be between 0.0 and 1.0");
}

TEST(SileroVadFrames, WrongFrameSizeIsRefusedWithoutRunningTheModel) {
  auto vad = make(0.25f);
  ASSERT_TRUE(vad);
  // One sample either side of 480, a larger size and an empty frame; each must be refused by both
  // entry points with the same message.
  for (std::size_t size : {479u, 512u, 0u, 481u}) {
    auto frame = frame_with_probability(0.9f, size);
    auto pushed = vad->push_frame(frame);
    ASSERT_FALSE(pushed.has_value());
    EXPECT_EQ(pushed.error().message, "expected 480 samples, got " + std::to_string(size));
    auto judged = vad->is_voice_segment(frame);
    ASSERT_FALSE(judged.has_value());
    EXPECT_EQ(judged.error().message, "expected 480 samples, got " + std::to_string(size));
  }
  // No run so far: the marker frame sees a zero state.
  auto marker = marker_frame();
  // The marker scores 0.1 x earlier runs. Had the eight refused calls reached the model, it would
  // score 0.8, above the 0.25 threshold, and be judged speech.
  EXPECT_FALSE(*vad->is_voice_segment(marker));
}

// Equality is no speech: 0.5 against 0.5 is false, and 0.0 against 0.0 too. Each case gets its own
// detector, and sample 0 of its frame is zero, so earlier runs can't shift the probability.
TEST(SileroVadFrames, SpeechIsStrictlyAboveTheThreshold) {
  struct Case {
    float threshold;
    float probability;
    bool speech;
  };
  const Case cases[] = {
      {0.3f, 0.2f, false}, {0.3f, 0.4f, true},  {0.5f, 0.5f, false},
      {0.0f, 0.0f, false}, {0.0f, 0.01f, true}, {1.0f, 1.0f, false},  // 1.0: nothing is ever speech
      {1.0f, 5.0f, false},  // the model clips its probability to 1
  };
  for (const Case& c : cases) {
    auto vad = make(c.threshold);
    ASSERT_TRUE(vad);
    auto frame = frame_with_probability(c.probability);
    auto judged = vad->is_voice_segment(frame);
    ASSERT_TRUE(judged.has_value());
    EXPECT_EQ(*judged, c.speech) << "threshold " << c.threshold << " probability " << c.probability;
  }
}

// Uses the lowest threshold, 0.0, where any positive probability would count as speech; NaN still
// fails the comparison, and a no-speech result carries no samples.
TEST(SileroVadFrames, NanProbabilityIsNoSpeech) {
  auto vad = make(0.0f);
  ASSERT_TRUE(vad);
  auto frame = frame_with_probability(std::numeric_limits<float>::quiet_NaN());
  auto judged = vad->push_frame(frame);
  ASSERT_TRUE(judged.has_value());
  EXPECT_FALSE(judged->speech);
  EXPECT_TRUE(judged->samples.empty());
}

TEST(SileroVadFrames, SpeechCarriesTheFrameItself) {
  auto vad = make(0.3f);
  ASSERT_TRUE(vad);
  auto frame = frame_with_probability(0.8f);
  auto pushed = vad->push_frame(frame);
  ASSERT_TRUE(pushed.has_value());
  EXPECT_TRUE(pushed->speech);
  // Comparing pointers shows that the result is a view of the caller's buffer, not a copy, so the
  // frame must outlive any use of the samples.
  EXPECT_EQ(pushed->samples.data(), frame.data());
  EXPECT_EQ(pushed->samples.size(), kFrameSamples);
}

TEST(SileroVadState, StateIsCarriedAcrossFramesAndKeptByReset) {
  auto vad = make(0.25f);
  ASSERT_TRUE(vad);
  auto silent = frame_with_probability(0.0f);
  auto marker = marker_frame();
  // The marker's probability is 0.1 x runs so far: 0.0, then 0.1, 0.2 (no speech), then 0.3 after a reset.
  EXPECT_FALSE(*vad->is_voice_segment(marker));
  // A silent frame still counts as a run, which lifts the next marker from 0.1 to 0.2.
  EXPECT_FALSE(*vad->is_voice_segment(silent));
  EXPECT_FALSE(*vad->is_voice_segment(marker));
  // If reset cleared the model's state, the next marker would score 0.0 and be judged silent;
  // three runs kept give 0.3, above 0.25.
  vad->reset();
  EXPECT_TRUE(*vad->is_voice_segment(marker));
}

// This model loads, so create succeeds and the failure appears only when a frame is run. The
// message must keep the runtime's own detail, here the name hn, after the prefix.
TEST(SileroVadRun, ModelRunFailureIsReported) {
  auto vad = SileroVad::create(standin_path("silero_standin_missing_hn.onnx"), 0.3f);
  ASSERT_TRUE(vad.has_value()) << vad.error().message;
  auto frame = frame_with_probability(0.8f);
  auto judged = (*vad)->is_voice_segment(frame);
  ASSERT_FALSE(judged.has_value());
  EXPECT_THAT(judged.error().message, StartsWith("Silero VAD error: "));
  EXPECT_THAT(judged.error().message, HasSubstr("hn"));
}

}  // namespace
}  // namespace parlet::vad
