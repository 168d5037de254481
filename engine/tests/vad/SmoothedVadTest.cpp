// SmoothedVad: onset, hang-over and prefill, with a scripted inner detector and through the stand-in model.
#include "vad/SmoothedVad.h"

#include "vad/VadSettings.h"

#include "VadFrames.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

namespace parlet::vad {
namespace {

// Judges frames from a script; an empty script entry is an error. Counts the frames it was asked about and
// how often it was reset.
class ScriptedDetector final : public VoiceActivityDetector {
 public:
  struct Shared {
    std::deque<std::optional<bool>> script;
    int judged = 0;
    int resets = 0;
  };
  explicit ScriptedDetector(Shared* shared) : shared_(shared) {}

  VadResult<FrameResult> push_frame(std::span<const float>) override { return vad_error("not used"); }
  VadResult<bool> is_voice_segment(std::span<const float>) override {
    ++shared_->judged;
    if (shared_->script.empty()) return vad_error("script exhausted");
    auto next = shared_->script.front();
    shared_->script.pop_front();
    if (!next) return vad_error("scripted failure");
    return *next;
  }
  void reset() override { ++shared_->resets; }

 private:
  Shared* shared_;
};

// Frame i is filled with the value i, so a handed-out run of samples shows which frames it holds.
std::vector<float> numbered_frame(int i) { return std::vector<float>(kFrameSamples, static_cast<float>(i)); }

// The frame numbers in a run of samples, one per frame-sized block (-1 when a block is not uniform).
std::vector<int> frame_numbers(std::span<const float> samples) {
  std::vector<int> out;
  for (std::size_t at = 0; at + kFrameSamples <= samples.size(); at += kFrameSamples) {
    float v = samples[at];
    bool uniform = true;
    for (std::size_t j = at; j < at + kFrameSamples; ++j) uniform = uniform && samples[j] == v;
    out.push_back(uniform ? static_cast<int>(v) : -1);
  }
  return out;
}

struct Harness {
  ScriptedDetector::Shared shared;
  SmoothedVad vad;
  int next_frame = 0;

  Harness(std::vector<bool> script, std::uint64_t prefill, std::uint64_t hangover, std::uint64_t onset)
      : vad(std::make_unique<ScriptedDetector>(&shared), prefill, hangover, onset) {
    for (bool s : script) shared.script.push_back(s);
  }
  // Pushes the next numbered frame; returns the frame numbers handed out, or nullopt for no speech.
  std::optional<std::vector<int>> push() {
    auto frame = numbered_frame(next_frame++);
    auto result = vad.push_frame(frame);
    EXPECT_TRUE(result.has_value());
    if (!result.has_value() || !result->speech) return std::nullopt;
    return frame_numbers(result->samples);
  }
};

std::vector<bool> speech_then_silence(int speech, int silence) {
  std::vector<bool> script(speech, true);
  script.insert(script.end(), silence, false);
  return script;
}

TEST(SmoothedVad, UtteranceOpensOnSecondSpeechFrameAndKeepsFifteenFramesOfHangover) {
  Harness h(speech_then_silence(10, 20), 15, 15, 2);
  EXPECT_EQ(h.push(), std::nullopt);                    // frame 0
  EXPECT_EQ(h.push(), (std::vector<int>{0, 1}));        // frame 1: 960 samples, prefill of what is queued
  for (int i = 2; i <= 24; ++i) EXPECT_EQ(h.push(), std::vector<int>{i}) << "frame " << i;
  EXPECT_EQ(h.push(), std::nullopt);                    // frame 25 closes the utterance
  EXPECT_FALSE(h.vad.in_speech());
  EXPECT_EQ(h.push(), std::nullopt);
}

TEST(SmoothedVad, SingleSpeechFrameOpensNothing) {
  Harness h({true, false, true, false, false}, 15, 15, 2);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.push(), std::nullopt) << "frame " << i;
}

TEST(SmoothedVad, PrefillIsCappedAtPrefillPlusOneFrames) {
  // 20 silent frames, then speech: the onset frame (21) hands out frames 6..21.
  std::vector<bool> script(20, false);
  script.insert(script.end(), {true, true});
  Harness h(script, 15, 15, 2);
  for (int i = 0; i < 21; ++i) EXPECT_EQ(h.push(), std::nullopt);
  std::vector<int> expected;
  for (int i = 6; i <= 21; ++i) expected.push_back(i);
  EXPECT_EQ(h.push(), expected);
}

TEST(SmoothedVad, OnsetOfZeroOrOneOpensOnTheFirstSpeechFrame) {
  for (std::uint64_t onset : {0u, 1u}) {
    Harness h({false, false, false, true}, 2, 2, onset);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(h.push(), std::nullopt);
    EXPECT_EQ(h.push(), (std::vector<int>{1, 2, 3})) << "onset " << onset;
  }
}

TEST(SmoothedVad, SpeechDuringHangoverRestartsIt) {
  // hang-over 2: speech, 2 silent (kept), speech again, then 3 silent: 2 kept, the third closes.
  Harness h({true, false, false, true, false, false, false}, 2, 2, 1);
  EXPECT_EQ(h.push(), (std::vector<int>{0}));
  EXPECT_EQ(h.push(), (std::vector<int>{1}));
  EXPECT_EQ(h.push(), (std::vector<int>{2}));
  EXPECT_EQ(h.push(), (std::vector<int>{3}));
  EXPECT_EQ(h.push(), (std::vector<int>{4}));
  EXPECT_EQ(h.push(), (std::vector<int>{5}));
  EXPECT_EQ(h.push(), std::nullopt);
}

TEST(SmoothedVad, NewUtterancePrefillMayRepeatHangoverFrames) {
  // hang-over/prefill 2, onset 1: the utterance 0..2 ends on frame 3; speech on frame 4 hands out 2, 3, 4.
  Harness h({true, false, false, false, true}, 2, 2, 1);
  EXPECT_EQ(h.push(), (std::vector<int>{0}));
  EXPECT_EQ(h.push(), (std::vector<int>{1}));
  EXPECT_EQ(h.push(), (std::vector<int>{2}));
  EXPECT_EQ(h.push(), std::nullopt);
  EXPECT_EQ(h.push(), (std::vector<int>{2, 3, 4}));
}

TEST(SmoothedVad, ResetMidUtteranceReturnsToSilenceButLeavesInnerAlone) {
  Harness h({true, true, true, true, true, false}, 15, 15, 2);
  h.push();
  EXPECT_TRUE(h.push().has_value());
  h.vad.reset();
  EXPECT_FALSE(h.vad.in_speech());
  EXPECT_EQ(h.shared.resets, 0);
  EXPECT_EQ(h.push(), std::nullopt);                // frame 2: first speech frame of a new onset
  EXPECT_EQ(h.push(), (std::vector<int>{2, 3}));    // the queue was emptied by reset
}

TEST(SmoothedVad, InnerErrorIsReturnedAndChangesNothingButTheQueue) {
  ScriptedDetector::Shared shared;
  shared.script = {true, std::nullopt, true, false};
  SmoothedVad vad(std::make_unique<ScriptedDetector>(&shared), 15, 15, 2);
  auto f0 = numbered_frame(0), f1 = numbered_frame(1), f2 = numbered_frame(2);
  EXPECT_FALSE(vad.push_frame(f0)->speech);
  auto failed = vad.is_voice_segment(f1);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message, "scripted failure");
  // The onset count survived the error; the failed frame stayed queued and is part of the prefill.
  auto opened = vad.push_frame(f2);
  ASSERT_TRUE(opened.has_value());
  ASSERT_TRUE(opened->speech);
  EXPECT_EQ(frame_numbers(opened->samples), (std::vector<int>{0, 1, 2}));
}

TEST(SmoothedVad, IsVoiceSegmentFollowsPushFrame) {
  Harness h(speech_then_silence(2, 3), 1, 1, 2);
  std::vector<bool> seen;
  for (int i = 0; i < 5; ++i) {
    auto frame = numbered_frame(i);
    seen.push_back(*h.vad.is_voice_segment(frame));
  }
  EXPECT_EQ(seen, (std::vector<bool>{false, true, true, false, false}));
}

TEST(SmoothedVad, HandedOutViewOutlivesTheCallersFrame) {
  Harness h({true, true}, 0, 0, 1);
  std::span<const float> kept;
  {
    auto frame = numbered_frame(7);
    auto result = h.vad.push_frame(frame);
    ASSERT_TRUE(result->speech);
    kept = result->samples;
    std::fill(frame.begin(), frame.end(), -1.0f);
  }
  EXPECT_EQ(frame_numbers(kept), std::vector<int>{7});
}

// Through real ONNX Runtime runs of the stand-in model, with the handlers' defaults.
TEST(SmoothedSilero, DefaultsOverTheStandInModel) {
  auto vad = make_smoothed_silero(testing::standin_path("silero_standin.onnx"), VadSettings{});
  ASSERT_TRUE(vad.has_value()) << vad.error().message;
  auto speech = testing::frame_with_probability(0.9f);
  auto quiet = testing::frame_with_probability(0.1f);
  std::vector<std::size_t> handed_out;
  for (int i = 0; i < 40; ++i) {
    auto result = (*vad)->push_frame(i >= 5 && i < 10 ? speech : quiet);
    ASSERT_TRUE(result.has_value()) << result.error().message;
    handed_out.push_back(result->speech ? result->samples.size() : 0);
  }
  for (int i = 0; i < 40; ++i) {
    std::size_t expected = 0;
    if (i == 6) expected = 7 * kFrameSamples;  // frames 0..6 queued
    else if (i > 6 && i <= 24) expected = kFrameSamples;  // speech to 9, hang-over 10..24
    EXPECT_EQ(handed_out[i], expected) << "frame " << i;
  }

  auto bad = (*vad)->push_frame(testing::frame_with_probability(0.9f, 479));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message, "expected 480 samples, got 479");
}

TEST(SmoothedSilero, BadSettingsAreRefused) {
  VadSettings settings;
  settings.threshold = 1.5f;
  auto vad = make_smoothed_silero(testing::standin_path("silero_standin.onnx"), settings);
  ASSERT_FALSE(vad.has_value());
  EXPECT_EQ(vad.error().message, "threshold must be between 0.0 and 1.0");
}

}  // namespace
}  // namespace parlet::vad
