// End-to-end recognition with the small trained speech model (testdata/speechmodel): held-out espeak-ng voices
// saying held-out sentences, synthesised at test time, decoded through real ONNX Runtime runs by the speech-model
// library and by the engine. The model never heard these voice variants or these sentences.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "SpokenSentence.h"
#include "TempDir.h"
#include "WordErrorRate.h"
#include "engine/TranscriptionEngine.h"
#include "engines/parakeet/model/ParakeetModel.h"

namespace sorvane::speechtest {
namespace {

namespace fs = std::filesystem;
using quillon::parakeet::ParakeetModel;
using quillon::parakeet::TimestampGranularity;
using quillon::parakeet::TranscribeParams;

const fs::path kModelDir = SORVANE_SPEECH_MODEL_DIR;
// Word error rate the model reaches on the whole held-out list with greedy decoding (see the model's README);
// the bound leaves a little room for floating-point differences between ONNX Runtime builds.
constexpr double kMaxWordErrorRate = SORVANE_SPEECH_MODEL_MAX_WER;

using testkit::TempDir;

struct Score {
  std::size_t errors = 0;
  std::size_t words = 0;
  double rate() const { return words ? static_cast<double>(errors) / static_cast<double>(words) : 0.0; }
};

class SpeechModelTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sentences_ = new std::vector<SpokenSentence>(read_spoken_sentences(kModelDir / "heldout.tsv"));
    auto model = ParakeetModel::create(kModelDir);
    ASSERT_TRUE(model) << model.error().message();
    model_ = model->release();
  }
  static void TearDownTestSuite() {
    delete model_;
    delete sentences_;
    model_ = nullptr;
    sentences_ = nullptr;
  }

  // Decodes the first `count` held-out sentences; prints the ones that come out wrong.
  Score score(std::size_t count, const std::optional<TranscribeParams>& params) {
    Score total;
    for (std::size_t i = 0; i < std::min(count, sentences_->size()); ++i) {
      const auto& s = (*sentences_)[i];
      auto transcript = model_->transcribe(synthesise(s, work_.path()), params);
      EXPECT_TRUE(transcript) << transcript.error().message();
      std::string text = transcript ? transcript->text : std::string();
      auto ref = split_words(s.text);
      std::size_t errors = word_errors(ref, split_words(text));
      if (errors) std::printf("[%s] \"%s\" -> \"%s\"\n", s.voice.c_str(), s.text.c_str(), text.c_str());
      total.errors += errors;
      total.words += ref.size();
    }
    return total;
  }

  static ParakeetModel* model_;
  static std::vector<SpokenSentence>* sentences_;
  TempDir work_{"speechmodel"};
};

ParakeetModel* SpeechModelTest::model_ = nullptr;
std::vector<SpokenSentence>* SpeechModelTest::sentences_ = nullptr;

TEST_F(SpeechModelTest, GreedyDecodingOfHeldOutVoicesStaysWithinTheWordErrorRate) {
  ASSERT_GE(sentences_->size(), 100u);
  Score s = score(sentences_->size(), std::nullopt);
  std::printf("greedy: %zu errors in %zu words, WER %.2f %%\n", s.errors, s.words, 100.0 * s.rate());
  RecordProperty("word_error_rate_percent", std::to_string(100.0 * s.rate()));
  EXPECT_LE(s.rate(), kMaxWordErrorRate);
}

// Beam search (width 4) under this model's one-token-per-frame rule scores somewhat worse than greedy decoding on
// the same sentences. This guards the size of that gap: the bound sits just above the gap measured when the model
// was committed (see the model's README), so a further regression of beam search fails.
constexpr double kMaxBeamGapOverGreedy = SORVANE_SPEECH_MODEL_MAX_BEAM_GAP;

TEST_F(SpeechModelTest, BeamSearchStaysWithinItsMarginOfGreedyDecoding) {
  constexpr std::size_t kCount = 40;
  TranscribeParams params;
  params.use_beam_search = true;
  params.beam_size = 4;
  Score greedy = score(kCount, std::nullopt);
  Score beam = score(kCount, params);
  std::printf("first %zu sentences: greedy WER %.2f %%, beam search WER %.2f %%\n", kCount, 100.0 * greedy.rate(),
              100.0 * beam.rate());
  EXPECT_LE(beam.rate(), greedy.rate() + kMaxBeamGapOverGreedy);
}

// Word times must follow the audio: in order, inside the utterance, one entry per recognised word.
TEST_F(SpeechModelTest, WordTimesLieInsideTheSpokenUtterance) {
  TranscribeParams params;
  params.timestamp_granularity = TimestampGranularity::Word;
  for (std::size_t i = 0; i < 10; ++i) {
    const auto& s = (*sentences_)[i];
    auto samples = synthesise(s, work_.path());
    const float seconds = static_cast<float>(samples.size()) / 16000.0f;
    auto transcript = model_->transcribe(std::move(samples), params);
    ASSERT_TRUE(transcript) << transcript.error().message();
    SCOPED_TRACE(s.text + " -> " + transcript->text);
    const auto& words = transcript->tokens;
    EXPECT_EQ(words.size(), split_words(transcript->text).size());
    for (std::size_t w = 0; w < words.size(); ++w) {
      EXPECT_LE(words[w].start, words[w].end);
      EXPECT_LE(words[w].end, seconds + 0.08f + 0.05f);
      if (w > 0) {
        EXPECT_GE(words[w].start, words[w - 1].start);
      }
    }
    // 0.2 s of silence lead the speech; a word time of 0 would mean the frames are not tied to the audio.
    if (!words.empty()) {
      EXPECT_GT(words.front().start, 0.0f);
    }
  }
}

// The engine's own path: two utterances in one buffer, cut into two segments, transcribed and joined.
TEST_F(SpeechModelTest, EngineJoinsTheSegmentsOfTwoUtterances) {
  parlet::TranscriptionEngine engine;
  auto loaded = engine.load_model(kModelDir.string());
  ASSERT_TRUE(loaded) << loaded.error().full_message();
  const auto& first = (*sentences_)[0];
  const auto& second = (*sentences_)[1];
  auto audio = synthesise(first, work_.path());
  const uint64_t cut = audio.size();
  auto more = synthesise(second, work_.path());
  audio.insert(audio.end(), more.begin(), more.end());
  const std::vector<uint64_t> boundaries{cut, audio.size()};

  auto result = engine.transcribe_segments(audio, boundaries, std::nullopt, /*include_timestamps=*/true);
  ASSERT_TRUE(result) << result.error().full_message();
  auto ref = split_words(first.text + " " + second.text);
  auto hyp = split_words(result->text);
  EXPECT_LE(word_errors(ref, hyp), 2u) << result->text;
  ASSERT_FALSE(result->tokens.empty());
  // Token times are milliseconds from the start of the buffer: the second utterance's words come after the cut.
  const double cut_ms = 1000.0 * static_cast<double>(cut) / 16000.0;
  EXPECT_GT(static_cast<double>(result->tokens.back().start_ms), cut_ms) << result->text;
}

}  // namespace
}  // namespace sorvane::speechtest
