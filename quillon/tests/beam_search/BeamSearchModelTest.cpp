// Beam search through real ONNX Runtime runs of the generated test models (tools/testmodels), whose audio says
// which token each encoder frame carries.
#include "engines/parakeet/model/ParakeetModel.h"

#include "parakeet/TestModelAudio.h"

#include <gtest/gtest.h>

namespace quillon::parakeet {
namespace {

namespace tm = quillon::testmodels;

std::unique_ptr<ParakeetModel> load(std::string_view variant) {
  auto model = ParakeetModel::create(tm::model_dir(variant));
  EXPECT_TRUE(model.has_value()) << (model ? "" : model.error().message());
  return model ? std::move(*model) : nullptr;
}

TranscribeParams beam_params(std::vector<std::string> hot_words = {}, float weight = 0.0f) {
  TranscribeParams p;
  p.use_beam_search = true;
  p.beam_size = 4;
  p.hot_words = std::move(hot_words);
  p.hot_word_weight = weight;
  return p;
}

TEST(BeamSearchModel, DecodesLikeGreedyWhenEveryFrameCarriesOneToken) {
  for (const char* variant : {"standard", "no_duration", "no_bpe"}) {
    auto model = load(variant);
    ASSERT_TRUE(model);
    const auto audio = tm::audio_for_text(tm::model_dir(variant), "hello world.");
    auto greedy = model->transcribe(audio, TranscribeParams{});
    auto beam = model->transcribe(audio, beam_params());
    ASSERT_TRUE(greedy.has_value()) << greedy.error().message();
    ASSERT_TRUE(beam.has_value()) << beam.error().message();
    EXPECT_EQ(beam->text, "hello world.") << variant;
    EXPECT_EQ(beam->tokens, greedy->tokens) << variant;
  }
}

TEST(BeamSearchModel, FollowsPredictedDurations) {
  auto model = load("standard");
  ASSERT_TRUE(model);
  const auto vocab = tm::read_vocab(tm::model_dir("standard"));
  const auto ids = tm::tokenize(vocab, "one two");
  ASSERT_EQ(ids.size(), 2u);
  // Frame 1 says "one" and skip 3: frames 2 and 3 (which would say "dog") are never visited.
  const auto dog = tm::tokenize(vocab, "dog");
  const auto audio = tm::synthesize({tm::silence(), {ids[0], 1, 3}, {dog[0], 1, 1}, {dog[0], 1, 1},
                                     {ids[1], 1, 1}, tm::silence()});
  auto beam = model->transcribe(audio, beam_params());
  ASSERT_TRUE(beam.has_value()) << beam.error().message();
  EXPECT_EQ(beam->text, "one two");
  ASSERT_EQ(beam->tokens.size(), 2u);
  EXPECT_FLOAT_EQ(beam->tokens[1].start, 4 * 0.08f);
}

TEST(BeamSearchModel, EmitsAtMostOneTokenPerFrameWhereGreedyEmitsSeveral) {
  // A frame that asks for two copies of its token: greedy stays on the frame, beam search moves on after one.
  auto model = load("standard");
  ASSERT_TRUE(model);
  const auto ids = tm::tokenize(tm::read_vocab(tm::model_dir("standard")), "yes");
  const auto audio = tm::synthesize({tm::silence(), {ids[0], 2, 1}, tm::silence(), tm::silence()});
  auto greedy = model->transcribe(audio, TranscribeParams{});
  auto beam = model->transcribe(audio, beam_params());
  ASSERT_TRUE(greedy.has_value() && beam.has_value());
  EXPECT_EQ(greedy->text, "yes yes");
  EXPECT_EQ(beam->text, "yes");
}

TEST(BeamSearchModel, HotWordsBoostThroughTheModelVocabulary) {
  // The model's logits are one-hot x 10, so other tokens sit about 10 below the chosen one. A hot word worth
  // more than that takes over the first frame it can compete on; a weaker one changes nothing.
  auto model = load("no_bpe");
  ASSERT_TRUE(model);
  const auto audio = tm::audio_for_text(tm::model_dir("no_bpe"), "the dog", 0);
  auto plain = model->transcribe(audio, beam_params({"a:5", "zzz"}, 1.0f));
  ASSERT_TRUE(plain.has_value()) << plain.error().message();
  EXPECT_EQ(plain->text, "the dog");

  // Every path that takes "a" pays one miss of about 10 somewhere, so where it lands is decided by rounding; that
  // it lands, once, is not.
  auto boosted = model->transcribe(audio, beam_params({"a:30"}));
  ASSERT_TRUE(boosted.has_value()) << boosted.error().message();
  int hot = 0;
  for (const auto& token : boosted->tokens) hot += token.text == "a";
  EXPECT_EQ(hot, 1) << boosted->text;
}

TEST(BeamSearchModel, EmptyAudioGivesEmptyText) {
  auto model = load("standard");
  ASSERT_TRUE(model);
  auto beam = model->transcribe(std::vector<float>(), beam_params({"hello"}));
  ASSERT_TRUE(beam.has_value()) << beam.error().message();
  EXPECT_EQ(beam->text, "");
  EXPECT_TRUE(beam->tokens.empty());
}

TEST(BeamSearchModel, ShortLogitsAreAFault) {
  auto model = load("short_logits");
  ASSERT_TRUE(model);
  const auto audio = tm::audio_for_text(tm::model_dir("short_logits"), "hello");
  EXPECT_THROW((void)model->transcribe(audio, beam_params()), std::logic_error);
}

}  // namespace
}  // namespace quillon::parakeet
