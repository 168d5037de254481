// The small pure parts of the handlers: audio bytes, a request's VAD settings, boundary placement.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "FakeDetector.h"
#include "service/handlers/AudioSamples.h"
#include "service/handlers/SpeechBoundaries.h"
#include "service/handlers/VadRequestSettings.h"
#include "vad/SmoothedVad.h"

namespace parlet::handlers {
namespace {

using testing::concat;
using testing::FakeDetector;
using testing::frames_of;
using testing::kSilence;
using testing::kSpeech;

// The length check is exact: a buffer decodes only when its size is a multiple of 4, and then
// gives one float for each 4 bytes, so the 12 bytes here give 3 samples. The decoder does not
// filter values, which leaves a NaN for the code further on to deal with.
TEST(AudioSamples, LittleEndianFloatsAndLengthCheck) {
  // 1.0f = 0x3f800000, -2.5f = 0xc0200000, then a NaN that must pass untouched.
  std::vector<std::uint8_t> bytes{0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x20, 0xc0, 0x00, 0x00, 0xc0, 0x7f};
  auto samples = samples_from_f32le(bytes);
  ASSERT_TRUE(samples);
  ASSERT_EQ(samples->size(), 3u);
  EXPECT_EQ((*samples)[0], 1.0f);
  EXPECT_EQ((*samples)[1], -2.5f);
  EXPECT_TRUE(std::isnan((*samples)[2]));

  // An empty buffer is valid audio with zero samples, not an error. The 5 and 7 byte cases each
  // hold one whole float and are still refused, so leading samples are never salvaged from a bad
  // buffer.
  EXPECT_TRUE(samples_from_f32le({})->empty());
  for (std::size_t n : {1u, 2u, 3u, 5u, 7u}) EXPECT_FALSE(samples_from_f32le(std::vector<std::uint8_t>(n))) << n;
}

// One case: the config as it came with the request, nullopt when the request had none, followed by
// the three settings expected after the defaults are applied.
struct VadRow {
  std::optional<wire::VadConfig> sent;
  float threshold;
  std::uint32_t onset;
  std::uint32_t hangover;
};

class VadRequestSettingsRows : public ::testing::TestWithParam<VadRow> {};

// The three fields are resolved one by one, so a request can set one and leave the others to their
// defaults: {0.4, 2, 0} keeps 0.4 and 2 and takes 15 only for the hang-over.
TEST_P(VadRequestSettingsRows, ZeroOrUnsetTakesTheDefault) {
  vad::VadSettings s = resolve_vad_settings(GetParam().sent);
  EXPECT_EQ(s.threshold, GetParam().threshold);
  EXPECT_EQ(s.onset_frames, GetParam().onset);
  EXPECT_EQ(s.hangover_frames, GetParam().hangover);
}

// The defaults are threshold 0.3, onset 2 and hang-over 15. A negative or NaN threshold counts as
// unset, while 1.5 goes through unchanged because this step does not check the upper end.
INSTANTIATE_TEST_SUITE_P(
    Rows, VadRequestSettingsRows,
    ::testing::Values(VadRow{std::nullopt, 0.3f, 2, 15}, VadRow{wire::VadConfig{0.0f, 0, 0}, 0.3f, 2, 15},
                      VadRow{wire::VadConfig{-1.0f, 0, 0}, 0.3f, 2, 15},
                      VadRow{wire::VadConfig{std::numeric_limits<float>::quiet_NaN(), 1, 1}, 0.3f, 1, 1},
                      VadRow{wire::VadConfig{0.4f, 2, 0}, 0.4f, 2, 15},
                      VadRow{wire::VadConfig{1.5f, 9, 30}, 1.5f, 9, 30}));  // the detector refuses 1.5 later

TEST(SpeechBoundaries, BoundaryAtTheEndOfTheFirstSilentFrameAfterSpeech) {
  FakeDetector detector;
  auto audio = concat({frames_of(kSpeech, 2), frames_of(kSilence, 3), frames_of(kSpeech, 1), frames_of(kSilence, 1)});
  // Frames 0 and 1 are speech, so silent frame 2 gives a boundary at its end, 3 * 480 = 1440.
  // Frames 3 and 4 add nothing because the remembered state is already silence. Speech in frame 5
  // arms it again, and frame 6 ends at 7 * 480 = 3360.
  EXPECT_EQ(find_speech_boundaries(detector, audio), (std::vector<std::uint64_t>{3 * 480, 7 * 480}));
}

TEST(SpeechBoundaries, NoBoundaryWhenTheBufferEndsInSpeechOrHoldsNoWholeFrame) {
  FakeDetector detector;
  // Leading silence is no boundary, since no speech came before it, and speech that runs to the
  // end of the buffer is left open.
  EXPECT_TRUE(find_speech_boundaries(detector, concat({frames_of(kSilence, 2), frames_of(kSpeech, 2)})).empty());
  // One sample short of the 480 that make a frame, so the detector gets nothing.
  EXPECT_TRUE(find_speech_boundaries(detector, std::vector<float>(479, kSpeech)).empty());
  EXPECT_TRUE(find_speech_boundaries(detector, {}).empty());
  // A speech frame followed by a partial silent frame: the partial frame is never pushed.
  EXPECT_TRUE(find_speech_boundaries(detector, concat({frames_of(kSpeech, 1), std::vector<float>(479, 0.f)})).empty());
}

TEST(SpeechBoundaries, FailedFrameKeepsTheRememberedState) {
  FakeDetector detector;
  auto audio = concat({frames_of(kSpeech, 1), frames_of(std::nanf(""), 1), frames_of(kSilence, 1)});
  // The NaN frame fails in the detector, yet it still takes up its 480 samples of position. Speech
  // is still remembered when silent frame 2 arrives, so the boundary is the end of that third
  // frame.
  EXPECT_EQ(find_speech_boundaries(detector, audio), (std::vector<std::uint64_t>{3 * 480}));
}

TEST(SpeechBoundaries, SmoothingPutsTheBoundaryAfterTheHangOver) {
  // Speech in frames 0 to 9, onset 2, hang-over 15: the first no-speech result comes at frame 25.
  vad::SmoothedVad smoothed(std::make_unique<FakeDetector>(), 15, 15, 2);
  auto audio = concat({frames_of(kSpeech, 10), frames_of(kSilence, 40)});
  // Silent frames 10 to 24 use up the hang-over of 15, so frame 25 is the first reported as
  // silence, and its end is 26 * 480 = 12480.
  EXPECT_EQ(find_speech_boundaries(smoothed, audio), (std::vector<std::uint64_t>{12480}));
}

}  // namespace
}  // namespace parlet::handlers
