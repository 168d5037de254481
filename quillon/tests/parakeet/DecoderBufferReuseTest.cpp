// Decoder steps reuse buffers and runtime tensors across calls: the results must be the same as with fresh
// buffers, whatever buffers the caller passes, and a failing step must still report the runtime's error.
#include "engines/parakeet/beam_search/BeamSearch.h"
#include "engines/parakeet/engine/GreedyDecoder.h"
#include "engines/parakeet/model/ParakeetModel.h"
#include "engines/parakeet/model/TensorViewCache.h"
#include "ScriptedRunner.h"
#include "TestModelAudio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <list>

namespace quillon::parakeet {
namespace {

namespace tm = quillon::testmodels;

// The buffer and shape a runtime tensor describes.
struct Described {
  const void* data;
  std::vector<int64_t> shape;
};

Described describe(OrtValue* value) {
  const OrtApi& api = ort_api();
  void* data = nullptr;
  EXPECT_FALSE(ort_check(api.GetTensorMutableData(value, &data)));
  OrtTensorTypeAndShapeInfo* raw = nullptr;
  EXPECT_FALSE(ort_check(api.GetTensorTypeAndShape(value, &raw)));
  TensorInfoPtr info(raw);
  size_t rank = 0;
  EXPECT_FALSE(ort_check(api.GetDimensionsCount(info.get(), &rank)));
  std::vector<int64_t> shape(rank);
  EXPECT_FALSE(ort_check(api.GetDimensions(info.get(), shape.data(), rank)));
  return {data, shape};
}

TEST(TensorViewCache, ViewDescribesExactlyTheRequestedBufferAndShape) {
  ASSERT_TRUE(ort_env());
  TensorViewCache cache;
  std::vector<float> a(8), b(8);
  const std::vector<int64_t> flat{8}, square{2, 1, 4};

  auto a_flat = cache.view(a.data(), a.size(), flat);
  auto a_square = cache.view(a.data(), a.size(), square);
  auto b_flat = cache.view(b.data(), b.size(), flat);
  auto a_short = cache.view(a.data(), 4, std::vector<int64_t>{4});
  ASSERT_TRUE(a_flat && a_square && b_flat && a_short);
  EXPECT_EQ(*cache.view(a.data(), a.size(), flat), *a_flat);  // the same request finds the kept view

  struct Case {
    OrtValue* view;
    const void* data;
    std::vector<int64_t> shape;
  };
  const Case cases[] = {{*a_flat, a.data(), flat},
                        {*a_square, a.data(), square},
                        {*b_flat, b.data(), flat},
                        {*a_short, a.data(), {4}}};
  for (const auto& c : cases) {
    const Described d = describe(c.view);
    EXPECT_EQ(d.data, c.data);
    EXPECT_EQ(d.shape, c.shape);
  }
}

TEST(TensorViewCache, RecentlyUsedViewsSurviveWhenTheCacheIsFull) {
  ASSERT_TRUE(ort_env());
  TensorViewCache cache;
  const std::vector<int64_t> shape{1};
  std::vector<std::vector<float>> buffers(TensorViewCache::kCapacity + 1, std::vector<float>(1));
  // The first buffer is the oldest entry, then used again just before the cache is full and one more is added:
  // the view dropped must be the least recently used one, not the first one made.
  OrtValue* first = *cache.view(buffers[0].data(), 1, shape);
  for (size_t i = 1; i < TensorViewCache::kCapacity; ++i) ASSERT_TRUE(cache.view(buffers[i].data(), 1, shape));
  EXPECT_EQ(*cache.view(buffers[0].data(), 1, shape), first);
  ASSERT_TRUE(cache.view(buffers.back().data(), 1, shape));
  EXPECT_EQ(*cache.view(buffers[0].data(), 1, shape), first);
  EXPECT_EQ(describe(first).data, buffers[0].data());
}

class DecoderBufferReuseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loaded = ParakeetModel::create(tm::model_dir("standard"));
    ASSERT_TRUE(loaded) << loaded.error().message();
    model_ = std::move(*loaded);
    // Frames that emit tokens, repeat them, skip by durations and stay silent.
    const auto samples = tm::synthesize({tm::silence(), {5u, 1, 1}, {7u, 3, 2}, tm::silence(), {9u, 2, 1},
                                         {11u, 1, 1}, tm::silence(), {13u, 1, 4}});
    FloatArray wave{{1, static_cast<int64_t>(samples.size())}, samples};
    Int64Array lens{{1}, {static_cast<int64_t>(samples.size())}};
    auto features = model_->run_preprocessor(wave, lens);
    ASSERT_TRUE(features);
    auto encoded = model_->run_encoder(*features);
    ASSERT_TRUE(encoded);
    encoded_ = std::move(*encoded);
  }

  // One step with the state passed as the output's own next state: the model cannot let the runtime write into
  // the state it reads, so this always takes the path that copies the runtime's outputs.
  DecoderStep copied_step(std::span<const uint32_t> tokens, const DecoderState& state, size_t t) {
    DecoderStep out;
    out.next_state = state;
    auto r = model_->run_decoder_joint(tokens, out.next_state, encoded_.frame(0, t), out);
    EXPECT_TRUE(r) << r.error().message();
    return out;
  }

  std::unique_ptr<ParakeetModel> model_;
  EncoderOutput encoded_;
};

TEST_F(DecoderBufferReuseTest, ReusedStepsMatchCopiedStepsOverAWholeSegment) {
  // Greedy decoding's pattern: one DecoderStep for the whole row, its next state swapped in on every token.
  // Each step is checked against the copying path on the same inputs, interleaved, so both paths also hand
  // over to each other repeatedly.
  auto initial = model_->initial_decoder_state();
  ASSERT_TRUE(initial);
  DecoderState state = *initial;
  DecoderStep step;
  std::vector<uint32_t> tokens;
  const auto vocab = static_cast<size_t>(model_->vocab_size());
  const auto blank = static_cast<size_t>(model_->blank_idx());
  int steps = 0;
  for (size_t t = 0; t < encoded_.frame_count(); ++steps) {
    ASSERT_LT(steps, 200) << "decoding does not advance";
    const DecoderStep expected = copied_step(tokens, state, t);
    ASSERT_TRUE(model_->run_decoder_joint(tokens, state, encoded_.frame(0, t), step));
    ASSERT_EQ(step.logits.shape, expected.logits.shape) << "step " << steps;
    EXPECT_EQ(step.logits.data, expected.logits.data) << "step " << steps;
    EXPECT_EQ(step.next_state.state1.data, expected.next_state.state1.data) << "step " << steps;
    EXPECT_EQ(step.next_state.state2.data, expected.next_state.state2.data) << "step " << steps;
    EXPECT_EQ(step.next_state.state1.shape, expected.next_state.state1.shape);

    const std::span<const float> logits(step.logits.data);
    const size_t k = argmax_last(logits.first(vocab), blank);
    if (k != blank) {
      std::swap(state, step.next_state);
      tokens.push_back(static_cast<uint32_t>(k));
      continue;
    }
    t += std::max<size_t>(1, argmax_last(logits.subspan(vocab), 0));
  }
  // 1 + 3 + 2 + 1 + 1 tokens of the frames above.
  EXPECT_EQ(tokens, (std::vector<uint32_t>{5, 7, 7, 7, 9, 9, 11, 13}));
}

TEST_F(DecoderBufferReuseTest, ManyLiveStatesEachGiveTheirOwnResult) {
  // More distinct state buffers alive at once than the model keeps runtime views for: every step must still read
  // the state it is given. state2[0] holds the last fed target, state1[0] the count of emitted tokens.
  auto initial = model_->initial_decoder_state();
  ASSERT_TRUE(initial);
  std::list<DecoderState> states;  // stable addresses
  for (int i = 0; i < static_cast<int>(TensorViewCache::kCapacity) + 8; ++i) {
    DecoderState s = *initial;
    s.state1.data[0] = static_cast<float>(i);
    states.push_back(std::move(s));
  }
  DecoderStep step;
  for (int round = 0; round < 2; ++round) {
    int i = 0;
    for (const DecoderState& s : states) {
      const std::vector<uint32_t> tokens{static_cast<uint32_t>(i % 50)};
      ASSERT_TRUE(model_->run_decoder_joint(tokens, s, encoded_.frame(0, 0), step));
      EXPECT_EQ(step.next_state.state1.data[0], static_cast<float>((i + 1) % 128)) << "state " << i;
      EXPECT_EQ(step.next_state.state2.data[0], static_cast<float>(i % 50)) << "state " << i;
      EXPECT_EQ(s.state1.data[0], static_cast<float>(i)) << "the given state is unchanged";
      ++i;
    }
  }
}

TEST_F(DecoderBufferReuseTest, FailingStepReportsTheRuntimeErrorAndLaterStepsRecover) {
  auto initial = model_->initial_decoder_state();
  ASSERT_TRUE(initial);
  DecoderStep step;
  const std::vector<uint32_t> tokens{5};
  ASSERT_TRUE(model_->run_decoder_joint(tokens, *initial, encoded_.frame(0, 1), step));
  ASSERT_TRUE(model_->run_decoder_joint(tokens, *initial, encoded_.frame(0, 1), step));
  const DecoderStep before = step;

  // A state the network cannot take (one layer instead of two) after steps that wrote into `step` directly.
  DecoderState wrong = *initial;
  for (FloatArray* s : {&wrong.state1, &wrong.state2}) {
    s->shape[0] = 1;
    s->data.resize(s->element_count());
  }
  const DecoderState wrong_copy = wrong;
  auto failed = model_->run_decoder_joint(tokens, wrong, encoded_.frame(0, 1), step);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), ParakeetError::Kind::Ort);
  EXPECT_NE(failed.error().message().find("input_states_1"), std::string::npos) << failed.error().message();
  EXPECT_EQ(wrong.state1.data, wrong_copy.state1.data);

  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(model_->run_decoder_joint(tokens, *initial, encoded_.frame(0, 1), step));
    EXPECT_EQ(step.logits.data, before.logits.data);
    EXPECT_EQ(step.next_state.state1.data, before.next_state.state1.data);
    EXPECT_EQ(step.next_state.state2.data, before.next_state.state2.data);
  }
}

TEST_F(DecoderBufferReuseTest, EncoderTakesKeptFeaturesAndFeaturesGivenAsValues) {
  // Features from the preprocessor stay in the runtime's tensor; features a caller builds carry their values.
  const auto samples = tm::synthesize({tm::silence(), {5u, 1, 2}});
  FloatArray wave{{1, static_cast<int64_t>(samples.size())}, samples};
  Int64Array lens{{1}, {static_cast<int64_t>(samples.size())}};
  auto kept = model_->run_preprocessor(wave, lens);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->storage);
  EXPECT_EQ(kept->features.shape, (std::vector<int64_t>{1, 128, 16}));

  Features given;
  given.features = {{1, 128, 16}, std::vector<float>(128 * 16, 0.0f)};
  given.lengths = kept->lengths;

  // Another model of the same directory reads the kept features as well.
  auto other = ParakeetModel::create(tm::model_dir("standard"));
  ASSERT_TRUE(other);
  for (auto [model, features] : {std::pair{model_.get(), &*kept}, std::pair{other->get(), &*kept},
                                 std::pair{model_.get(), &given}}) {
    auto encoded = model->run_encoder(*features);
    ASSERT_TRUE(encoded) << encoded.error().message();
    EXPECT_EQ(encoded->frames.shape, (std::vector<int64_t>{1, 2, 8}));
    EXPECT_EQ(encoded->lengths.data, (std::vector<int64_t>{2}));
  }
  // The values reach the encoder intact: the second frame still says token 5.
  auto encoded = (*other)->run_encoder(*kept);
  ASSERT_TRUE(encoded);
  EXPECT_NEAR(encoded->frame(0, 1)[0] * 128, 6.0, 1e-3);  // token 5 + 1
}

TEST(ArgmaxLast, SameIndexAsTheRunningComparison) {
  // The definition: keep the last index whose value is >= the best so far.
  const auto reference = [](const std::vector<float>& v) {
    size_t best = 0;
    for (size_t i = 1; i < v.size(); ++i)
      if (v[i] >= v[best]) best = i;
    return best;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> cases = {
      {1.0f},
      {3.0f, 1.0f, 2.0f},
      {1.0f, 3.0f, 3.0f, 2.0f},
      {nan, 5.0f, 7.0f},        // a NaN first is never displaced
      {1.0f, nan, 0.5f},        // a NaN elsewhere never wins
      {nan, nan},
      {-inf, -inf, -inf},
      {-inf, nan, -inf},
      {0.0f, -0.0f},            // equal values: the later index
      {-0.0f, 0.0f, -1.0f},
      {inf, 1.0f, inf, nan},
      {-5.0f, -4.0f, -4.0f, -6.0f, -4.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(argmax_last(c, 99), reference(c)) << ::testing::PrintToString(c);
}

// Records, for every step, how many tokens the fed hypothesis holds and the state it was given.
class CountingRunner : public testing::ScriptedRunner {
 public:
  using ScriptedRunner::ScriptedRunner;
  struct Seen {
    size_t tokens;
    float state;
  };
  std::vector<Seen> seen;

  ParakeetResult<void> run_decoder_joint(std::span<const uint32_t> tokens, const DecoderState& state,
                                         std::span<const float> frame, DecoderStep& out) override {
    seen.push_back({tokens.size(), state.state1.data[0]});
    return ScriptedRunner::run_decoder_joint(tokens, state, frame, out);
  }
};

TEST(BeamSearchStateReuse, EveryHypothesisKeepsItsOwnState) {
  // The scripted state counts the steps a hypothesis adopted, which is its token count. Recycled state buffers
  // must never be handed on while a hypothesis still holds them. Near-equal scores keep the beam full of
  // hypotheses with different token counts over many frames. The duration probe feeds all but the last token
  // with the full state, so there the state is one more than the tokens fed.
  CountingRunner runner({"<blk>", " a", " b", "c", " d"}, 0);
  runner.frame_count = 40;
  runner.logits_for = [](const testing::StepCall& c) {
    std::vector<float> v(5);
    for (size_t i = 0; i < v.size(); ++i)
      v[i] = static_cast<float>((i * 7 + static_cast<size_t>(c.frame) * 3 + static_cast<size_t>(c.state)) % 5) * 0.1f;
    return v;
  };
  auto encoded = runner.run_encoder({});
  ASSERT_TRUE(encoded);
  auto path = beam_search_with_graph(runner, *encoded, BeamOptions{4, 0.0f, 1.0f}, nullptr);
  ASSERT_TRUE(path) << path.error().message();
  EXPECT_FALSE(path->tokens.empty());
  size_t distinct_counts = 0;
  std::vector<bool> counts(64, false);
  for (const auto& s : runner.seen) {
    EXPECT_TRUE(s.state == static_cast<float>(s.tokens) || s.state == static_cast<float>(s.tokens + 1))
        << "state " << s.state << " fed with " << s.tokens << " tokens";
    if (s.tokens < counts.size() && !counts[s.tokens]) {
      counts[s.tokens] = true;
      ++distinct_counts;
    }
  }
  EXPECT_GT(distinct_counts, 10u);
}

}  // namespace
}  // namespace quillon::parakeet
