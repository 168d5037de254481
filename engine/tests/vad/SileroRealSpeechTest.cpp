// The real Silero v4 model on speech synthesised with espeak-ng and resampled to 16 kHz mono with sox, with
// quiet noise between the utterances.
#include "TempDir.h"
#include "vad/SileroModelPool.h"
#include "vad/SileroVad.h"
#include "vad/SmoothedVad.h"
#include "vad/VadSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace parlet::vad {
namespace {

namespace fs = std::filesystem;

struct Span {
  std::size_t begin;  // samples
  std::size_t end;
};

class RealSpeech : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const sorvane::testkit::TempDir dir("vad-speech");
    const char* sentences[] = {"The quick brown fox jumps over the lazy dog.",
                               "Please transcribe this second sentence as well."};
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.002f);
    auto add_noise = [&](std::size_t n) {
      for (std::size_t i = 0; i < n; ++i) audio_.push_back(noise(rng));
    };
    add_noise(32000);
    for (int i = 0; i < 2; ++i) {
      const fs::path wav = dir.path() / ("u" + std::to_string(i) + ".wav");
      const fs::path raw = dir.path() / ("u" + std::to_string(i) + ".f32");
      const std::string say = "espeak-ng -v en -s 160 -w '" + wav.string() + "' '" + sentences[i] + "'";
      ASSERT_EQ(std::system(say.c_str()), 0) << say;
      const std::string convert = "sox '" + wav.string() + "' -r 16000 -c 1 -b 32 -e floating-point -t raw '" +
                                  raw.string() + "'";
      ASSERT_EQ(std::system(convert.c_str()), 0) << convert;
      std::ifstream in(raw, std::ios::binary);
      std::vector<float> samples;
      float v;
      while (in.read(reinterpret_cast<char*>(&v), sizeof v)) samples.push_back(v);
      ASSERT_GT(samples.size(), 16000u);
      // The audible extent of the utterance (espeak pads with silence).
      std::size_t first = samples.size(), last = 0;
      for (std::size_t j = 0; j < samples.size(); ++j)
        if (std::fabs(samples[j]) > 0.02f) {
          first = std::min(first, j);
          last = j;
        }
      ASSERT_LT(first, last);
      const std::size_t base = audio_.size();
      for (float s : samples) audio_.push_back(s + noise(rng));
      speech_.push_back({base + first, base + last + 1});
      add_noise(48000);
    }
    audio_.resize((audio_.size() / kFrameSamples) * kFrameSamples);
  }

  static std::span<const float> frame(std::size_t i) {
    return std::span<const float>(audio_).subspan(i * kFrameSamples, kFrameSamples);
  }
  static std::size_t frame_count() { return audio_.size() / kFrameSamples; }

  static inline std::vector<float> audio_;
  static inline std::vector<Span> speech_;
};

TEST_F(RealSpeech, SpeechFramesAreFoundAndSilenceStaysSilent) {
  auto vad = SileroVad::create(SILERO_VAD_V4_MODEL, kDefaultThreshold);
  ASSERT_TRUE(vad.has_value()) << vad.error().message;
  std::vector<bool> judged;
  for (std::size_t i = 0; i < frame_count(); ++i) {
    auto r = (*vad)->is_voice_segment(frame(i));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    judged.push_back(*r);
  }
  // The model's memory may carry speech a little past the audible end; 300 ms of slack.
  const std::size_t slack = 10;
  for (std::size_t i = 0; i < judged.size(); ++i) {
    const std::size_t b = i * kFrameSamples, e = b + kFrameSamples;
    bool near_speech = false;
    for (const Span& s : speech_)
      near_speech = near_speech || (e > s.begin && b < s.end + slack * kFrameSamples);
    if (!near_speech) {
      EXPECT_FALSE(judged[i]) << "silent frame " << i << " judged speech";
    }
  }
  for (const Span& s : speech_) {
    std::size_t inside = 0, speech = 0;
    for (std::size_t i = s.begin / kFrameSamples; i < s.end / kFrameSamples; ++i, ++inside) speech += judged[i];
    EXPECT_GT(speech * 10, inside * 6) << speech << " of " << inside << " frames of an utterance judged speech";
  }
}

TEST_F(RealSpeech, SmoothedDefaultsGiveOneUtterancePerSentence) {
  auto vad = make_smoothed_silero(SILERO_VAD_V4_MODEL, VadSettings{});
  ASSERT_TRUE(vad.has_value()) << vad.error().message;
  std::vector<Span> utterances;  // in samples, prefill included
  bool open = false;
  for (std::size_t i = 0; i < frame_count(); ++i) {
    auto r = (*vad)->push_frame(frame(i));
    ASSERT_TRUE(r.has_value()) << r.error().message;
    const std::size_t end = (i + 1) * kFrameSamples;
    if (r->speech && !open) utterances.push_back({end - r->samples.size(), end});
    if (r->speech) utterances.back().end = end;
    open = r->speech;
  }
  ASSERT_EQ(utterances.size(), speech_.size());
  for (std::size_t u = 0; u < utterances.size(); ++u) {
    // The prefill reaches back to the start of the audible speech; the hang-over keeps the tail.
    EXPECT_LE(utterances[u].begin, speech_[u].begin) << "utterance " << u;
    EXPECT_GE(utterances[u].end, speech_[u].end) << "utterance " << u;
    EXPECT_LT(utterances[u].end, speech_[u].end + 32 * kFrameSamples) << "utterance " << u;
  }
}

// A pooled network carries its recurrent state from one detector to the next unless it is reset: a detector that
// borrows a network that has just heard speech must judge exactly as one with a network of its own.
TEST_F(RealSpeech, APooledNetworkJudgesAsAFreshOneAfterItsLastDetectorHeardSpeech) {
  auto probabilities = [](SileroModel& model, std::size_t frames) {
    std::vector<float> p;
    for (std::size_t i = 0; i < frames; ++i) {
      auto r = model.run(frame(i));
      EXPECT_TRUE(r.has_value()) << r.error().message;
      p.push_back(r ? *r : -1.0f);
    }
    return p;
  };
  auto fresh = SileroModel::open(SILERO_VAD_V4_MODEL, kFrameSamples);
  ASSERT_TRUE(fresh.has_value()) << fresh.error().message;
  const std::size_t head = speech_[0].end / kFrameSamples + 5;  // noise, the first sentence and a little after
  const std::vector<float> expected = probabilities(**fresh, head);

  SileroModelPool pool(SILERO_VAD_V4_MODEL, kFrameSamples);
  SileroModel* first_network = nullptr;
  {
    auto lease = pool.acquire();
    ASSERT_TRUE(lease.has_value()) << lease.error().message;
    first_network = &**lease;
    probabilities(**lease, frame_count());  // ends mid-noise after the second sentence
  }
  auto again = pool.acquire();
  ASSERT_TRUE(again.has_value()) << again.error().message;
  EXPECT_EQ(&**again, first_network) << "the network was opened again instead of reused";
  EXPECT_EQ(probabilities(**again, head), expected);

  // A second lease while the first is out gets a network of its own.
  auto second = pool.acquire();
  ASSERT_TRUE(second.has_value()) << second.error().message;
  EXPECT_NE(&**second, &**again);
}

TEST(SileroModelPool, AMissingFileFailsEveryAcquireWithTheRuntimesReason) {
  SileroModelPool pool("/nonexistent/silero.onnx", kFrameSamples);
  for (int i = 0; i < 2; ++i) {
    auto lease = pool.acquire();
    ASSERT_FALSE(lease.has_value());
    EXPECT_FALSE(lease.error().message.empty());
  }
  auto vad = SileroVad::create(pool, kDefaultThreshold);
  ASSERT_FALSE(vad.has_value());
  EXPECT_EQ(vad.error().message.rfind("Failed to create VAD: ", 0), 0u) << vad.error().message;
}

}  // namespace
}  // namespace parlet::vad
