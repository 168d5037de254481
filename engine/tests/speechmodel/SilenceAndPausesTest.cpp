// The trained test speech model on audio that is not (only) speech, through the engine as the Transcribe call
// runs it: non-speech alone must give no text, and silence around and between held-out sentences must not add
// words or lose them when the voice-activity detector cuts the buffer into segments.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "SpokenSentence.h"
#include "TempDir.h"
#include "WordErrorRate.h"
#include "engine/TranscriptionEngine.h"
#include "service/handlers/SpeechBoundaries.h"

namespace sorvane::speechtest {
namespace {

namespace fs = std::filesystem;

// Build-time path of the model directory, used both for loading the engine and for finding
// heldout.tsv.
const fs::path kModelDir = SORVANE_SPEECH_MODEL_DIR;
const std::string kVadModel = SILERO_VAD_V4_MODEL;
// A fraction, not a percentage: it is compared with errors divided by words, and only the printed
// figures are multiplied by 100.
constexpr double kMaxWordErrorRate = SORVANE_SPEECH_MODEL_MAX_WER;
// Samples per second. Generated silence is joined to synthesised speech without resampling, so
// both have to be at this rate.
constexpr int kRate = 16000;

std::vector<float> silence(double seconds) { return std::vector<float>(static_cast<size_t>(seconds * kRate), 0.0f); }

enum class Kind { DigitalSilence, White, Pink, Brown, Hum50, Hum60, Dither };

// `seconds` of `kind` with an RMS level of `dbfs` (full scale = 1.0).
std::vector<float> nonSpeech(Kind kind, double seconds, double dbfs, unsigned seed) {
  std::vector<float> x(static_cast<size_t>(seconds * kRate), 0.0f);
  // Returns before the level is applied, so the -200 dBFS given for digital silence has no effect
  // and the samples stay exactly zero.
  if (kind == Kind::DigitalSilence) return x;
  std::mt19937 rng(seed);
  std::normal_distribution<double> gauss(0.0, 1.0);
  // Filter memory lives outside the loop because each pink or brown sample builds on the ones
  // before it; resetting it per sample would leave plain white noise.
  double b0 = 0, b1 = 0, b2 = 0, brown = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    // Drawn for every kind, though hum and dither ignore it. Dither takes its bits from the same
    // generator, so moving this draw changes the dither sequence.
    const double w = gauss(rng);
    double v = 0;
    switch (kind) {
      case Kind::White: v = w; break;
      case Kind::Pink:  // Paul Kellet's economy filter
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        v = b0 + b1 + b2 + w * 0.1848;
        break;
      case Kind::Brown:
        // A leaky running sum: the factor 0.995 stops it drifting without limit. With
        // unit-variance input the variance settles near 1 / (1 - 0.995²), about 100, so v swings
        // roughly ten times wider than white noise until the scaling below evens it out.
        brown = 0.995 * brown + w;
        v = brown;
        break;
      case Kind::Hum50:
      case Kind::Hum60: {
        const double f = kind == Kind::Hum50 ? 50.0 : 60.0;
        // The mains frequency with weaker third and second harmonics: for 50 Hz these are 150 Hz
        // at 0.3 and 100 Hz at 0.1.
        v = std::sin(2 * std::numbers::pi * f * t) + 0.3 * std::sin(2 * std::numbers::pi * 3 * f * t + 0.5) +
            0.1 * std::sin(2 * std::numbers::pi * 2 * f * t);
        break;
      }
      case Kind::Dither:  // one least significant bit of 16-bit audio, randomly on or off
        // Values of ±1 have an RMS of exactly 1, so at -90.3 dBFS each sample ends up near
        // ±0.0000305, which is 1/32768.
        v = (rng() & 1) ? 1.0 : -1.0;
        break;
      case Kind::DigitalSilence: break;
    }
    x[i] = static_cast<float>(v);
  }
  // The level is measured on the finished buffer, so each generator may use any amplitude of its
  // own and still come out at the requested dBFS.
  double sum = 0;
  for (float v : x) sum += static_cast<double>(v) * v;
  const double rms = std::sqrt(sum / static_cast<double>(x.size()));
  // For -22 dBFS the target RMS is 10^(-1.1), about 0.079. The fallback divisor of 1 covers an
  // all-zero buffer, and also an empty one, where rms is NaN and the comparison is false.
  const double gain = std::pow(10.0, dbfs / 20.0) / (rms > 0 ? rms : 1.0);
  for (float& v : x) v = static_cast<float>(v * gain);
  return x;
}

using testkit::TempDir;

// The engine and the sentence list are static, so the model is loaded once for the whole suite.
// GoogleTest creates a new fixture object for each test, so work_ is not shared between tests.
class SilenceAndPausesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = new parlet::TranscriptionEngine();
    auto loaded = engine_->load_model(kModelDir.string());
    // A failed assertion returns from this function at once, leaving sentences_ null; the deletes
    // in TearDownTestSuite accept that.
    ASSERT_TRUE(loaded) << loaded.error().full_message();
    sentences_ = new std::vector<SpokenSentence>(read_spoken_sentences(kModelDir / "heldout.tsv"));
  }
  static void TearDownTestSuite() {
    delete engine_;
    delete sentences_;
    engine_ = nullptr;
    sentences_ = nullptr;
  }

  // Greedy decoding, as the word error rate bound is stated for it.
  static parlet::TranscriptionConfig greedy() {
    parlet::TranscriptionConfig config;
    config.use_beam_search = false;
    return config;
  }

  // The whole buffer as one segment, as Transcribe does with skip_vad.
  std::string withoutVad(const std::vector<float>& audio) {
    auto result = engine_->transcribe_segments(audio, {}, greedy(), false);
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. A failed
    // call yields an empty string, which would look like correct silence, but the test has already
    // been marked as failed here.
    EXPECT_TRUE(result) << result.error().full_message();
    return result ? result->text : std::string();
  }

  // Cut by the voice-activity detector with its default settings, as Transcribe does without skip_vad.
  std::string withVad(const std::vector<float>& audio) {
    // The pool is local to the call, so nothing it holds carries over from one buffer to the next.
    parlet::vad::SileroModelPool vad_models(kVadModel, parlet::vad::kFrameSamples);
    const std::vector<uint64_t> boundaries = parlet::handlers::request_boundaries(vad_models, std::nullopt, audio);
    auto result = engine_->transcribe_segments(audio, boundaries, greedy(), false);
    EXPECT_TRUE(result) << result.error().full_message();
    return result ? result->text : std::string();
  }

  static parlet::TranscriptionEngine* engine_;
  static std::vector<SpokenSentence>* sentences_;
  TempDir work_{"speechmodel"};
};

parlet::TranscriptionEngine* SilenceAndPausesTest::engine_ = nullptr;
std::vector<SpokenSentence>* SilenceAndPausesTest::sentences_ = nullptr;

// Runs without the detector, so the model itself has to stay quiet on each whole buffer instead of
// having the noise cut away first.
TEST_F(SilenceAndPausesTest, SilenceAndNoiseAloneGiveNoText) {
  struct Case {
    const char* name;
    Kind kind;
    double seconds;
    double dbfs;
  };
  // Lengths and levels between and beyond those of the training data, from other generators than its sox noise.
  const Case cases[] = {
      {"digital silence 0.3 s", Kind::DigitalSilence, 0.3, -200},
      {"digital silence 1.1 s", Kind::DigitalSilence, 1.1, -200},
      {"digital silence 4.5 s", Kind::DigitalSilence, 4.5, -200},
      {"white -78 dBFS 1.7 s", Kind::White, 1.7, -78},
      {"white -47 dBFS 0.6 s", Kind::White, 0.6, -47},
      {"white -22 dBFS 3.5 s", Kind::White, 3.5, -22},
      {"pink -63 dBFS 2.3 s", Kind::Pink, 2.3, -63},
      {"pink -31 dBFS 0.9 s", Kind::Pink, 0.9, -31},
      {"brown -56 dBFS 1.3 s", Kind::Brown, 1.3, -56},
      {"brown -27 dBFS 2.8 s", Kind::Brown, 2.8, -27},
      {"hum 50 Hz -52 dBFS 1.0 s", Kind::Hum50, 1.0, -52},
      {"hum 60 Hz -36 dBFS 2.0 s", Kind::Hum60, 2.0, -36},
      {"hum 50 Hz -74 dBFS 3.2 s", Kind::Hum50, 3.2, -74},
      {"one-bit dither 1.5 s", Kind::Dither, 1.5, -90.3},
  };
  int withText = 0;
  // Each case gets its own seed, 100 to 113 in table order. Inserting a case in the middle shifts
  // the seeds, and so the noise, of those after it.
  unsigned seed = 100;
  for (const Case& c : cases) {
    const std::string text = withoutVad(nonSpeech(c.kind, c.seconds, c.dbfs, seed++));
    std::printf("%-26s -> \"%s\"\n", c.name, text.c_str());
    withText += !text.empty();
  }
  // One of the 14 inputs may give words; a second one fails the test.
  EXPECT_LE(withText, 1) << "non-speech inputs that gave words";
}

TEST_F(SilenceAndPausesTest, HeldOutSentencesWithASecondOfSilenceAroundThemStayWithinTheBound) {
  std::size_t errors = 0, words = 0;
  // Uses the first 100 sentences; the joined-sentence test starts at index 100, so the two do not
  // overlap.
  for (std::size_t i = 0; i < 100 && i < sentences_->size(); ++i) {
    const SpokenSentence& s = (*sentences_)[i];
    std::vector<float> audio = silence(1.0);
    const std::vector<float> speech = synthesise(s, work_.path());
    audio.insert(audio.end(), speech.begin(), speech.end());
    const std::vector<float> tail = silence(1.0);
    audio.insert(audio.end(), tail.begin(), tail.end());
    const std::string text = withVad(audio);
    const auto ref = split_words(s.text);
    const std::size_t e = word_errors(ref, split_words(text));
    if (e) std::printf("[%s] \"%s\" -> \"%s\"\n", s.voice.c_str(), s.text.c_str(), text.c_str());
    // Errors and words are pooled over all sentences, so long sentences weigh more: 1 error in 4
    // words and none in 16 give 5 %, not the 12.5 % average of the two rates.
    errors += e;
    words += ref.size();
  }
  // With no sentences this is 0/0, a NaN, which fails the EXPECT_LE below instead of passing
  // unnoticed.
  const double rate = static_cast<double>(errors) / static_cast<double>(words);
  std::printf("with VAD, 1 s of silence around each: %zu errors in %zu words, WER %.2f %%\n", errors, words,
              100.0 * rate);
  EXPECT_LE(rate, kMaxWordErrorRate);
}

TEST_F(SilenceAndPausesTest, ThreeSentencesJoinedByPausesStayWithinTheBoundPlusTwoPoints) {
  std::size_t errors = 0, words = 0;
  // Takes groups starting at 100, 103 and so on to 187, thus up to 30 groups. Writing i + 2 <
  // size() admits only complete groups and avoids the unsigned wrap-around that size() - 2 would
  // have on a very short list.
  for (std::size_t i = 100; i + 2 < sentences_->size() && i < 190; i += 3) {
    std::vector<float> audio;
    std::string reference;
    for (std::size_t k = i; k < i + 3; ++k) {
      // Pauses go only between sentences, 12800 zero samples each. The space in the reference
      // keeps the last word of one sentence from fusing with the first of the next.
      if (k > i) {
        const std::vector<float> pause = silence(0.8);
        audio.insert(audio.end(), pause.begin(), pause.end());
        reference += ' ';
      }
      const std::vector<float> speech = synthesise((*sentences_)[k], work_.path());
      audio.insert(audio.end(), speech.begin(), speech.end());
      reference += (*sentences_)[k].text;
    }
    const std::string text = withVad(audio);
    const auto ref = split_words(reference);
    // Scored against the joined reference, so it does not matter in which segment a word was
    // recognised, only that the words come out in order.
    const std::size_t e = word_errors(ref, split_words(text));
    if (e) std::printf("\"%s\" -> \"%s\"\n", reference.c_str(), text.c_str());
    errors += e;
    words += ref.size();
  }
  const double rate = static_cast<double>(errors) / static_cast<double>(words);
  std::printf("three sentences, 0.8 s pauses, with VAD: %zu errors in %zu words, WER %.2f %%\n", errors, words,
              100.0 * rate);
  // The allowance is absolute: in 200 reference words it permits 4 errors more than the plain
  // bound.
  EXPECT_LE(rate, kMaxWordErrorRate + 0.02);
}

}  // namespace
}  // namespace sorvane::speechtest
