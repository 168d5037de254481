// Runs the library through real ONNX Runtime sessions on the generated test models (tools/testmodels).
#include "engines/parakeet/model/ParakeetModel.h"
#include "log/Log.h"
#include "TestModelAudio.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>

namespace quillon::parakeet {
namespace {

namespace tm = quillon::testmodels;

// Captures the log at debug level for the length of one test. The log is how the tests see which
// file was loaded, since the model does not expose that through the calls used here.
class ParakeetModelTest : public ::testing::Test {
 protected:
  // The sink holds a pointer to this fixture, so it must be replaced before the fixture is
  // destroyed; TearDown does that.
  void SetUp() override {
    log::Config config;
    config.filter = log::Filter::parse("quillon=debug");
    config.sink = [this](std::string_view line) {
      std::lock_guard lock(mutex_);
      // The line is copied into a string because the view is only lent to the sink for the call.
      lines_.emplace_back(line);
    };
    log::configure(std::move(config));
  }
  // Installing a default configuration drops the sink that points at this fixture.
  void TearDown() override { log::configure(log::Config{}); }

  // Searches everything logged since SetUp, in any order, so in a test that loads several models a
  // match may come from an earlier load.
  bool logged(std::string_view text) {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  // Records a failure but does not stop the test, as a fatal assertion cannot be used in a
  // function that returns a value. Callers must therefore check for null before using the model.
  static std::unique_ptr<ParakeetModel> load(std::string_view variant) {
    auto model = ParakeetModel::create(tm::model_dir(variant));
    EXPECT_TRUE(model) << variant << ": " << (model ? "" : model.error().message());
    return model ? std::move(*model) : nullptr;
  }

  // Text the standard vocabulary gives for `ids`, each shifted by `shift` (the regular-precision files shift).
  static std::string shifted_text(const std::vector<uint32_t>& ids, uint32_t shift) {
    std::string text;
    const auto vocab = tm::read_vocab(tm::model_dir("standard"));
    // The index is not checked, so id + shift must stay inside the standard vocabulary.
    for (uint32_t id : ids) text += vocab[id + shift];
    std::string out;
    // The marker is three bytes in UTF-8, hence the step of 3. Near the end compare looks at the
    // shorter remainder, which cannot match, so the loop does not read past the text.
    for (size_t i = 0; i < text.size();) {  // U+2581 -> space, then drop the leading space
      if (text.compare(i, 3, "\xE2\x96\x81") == 0) {
        out += ' ';
        i += 3;
      } else {
        out += text[i++];
      }
    }
    return out.starts_with(' ') ? out.substr(1) : out;
  }

  // Guards lines_, which the sink may fill from another thread while a test searches it.
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

TEST_F(ParakeetModelTest, LoadsStandardDirectory) {
  auto model = load("standard");
  ASSERT_TRUE(model);
  // Ids run from 0 to 100 with the blank at 100, the last one. The BPE list checked below has one
  // entry fewer.
  EXPECT_EQ(model->vocab_size(), 101u);
  EXPECT_EQ(model->vocab().size(), 101u);
  EXPECT_EQ(model->blank_idx(), 100);
  EXPECT_EQ(model->vocab()[70], " hello");
  ASSERT_TRUE(model->bpe_vocab().has_value());
  EXPECT_EQ(model->bpe_vocab()->size(), 100u);
  EXPECT_TRUE(logged("Loading quantized model from encoder-model.int8.onnx..."));
  EXPECT_TRUE(logged("Loading model from nemo128.onnx..."));
  EXPECT_TRUE(logged("Model 'nemo128.onnx' input: name=waveforms, type=tensor(float)[-1, -1]"));
  EXPECT_TRUE(logged("Loaded BPE vocabulary with 100 entries"));
  EXPECT_TRUE(logged("Loaded vocabulary with 101 tokens, blank_idx=100, bpe=true"));
  // Destroys the model while the sink is still installed, so that the line logged on destruction
  // can be checked.
  model.reset();
  EXPECT_TRUE(logged("Dropping ParakeetModel with 101 vocab tokens"));
}

TEST_F(ParakeetModelTest, TranscribesKnownTextWithTimes) {
  auto model = load("standard");
  ASSERT_TRUE(model);
  auto t = model->transcribe(tm::audio_for_text(tm::model_dir("standard"), "hello world."));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->text, "hello world.");
  // Two silent frames first: the tokens sit on frames 2, 3 and 4.
  ASSERT_EQ(t->tokens.size(), 3u);
  EXPECT_EQ(t->tokens[0], (TimedToken{" hello", 2 * 0.08f, 3 * 0.08f}));
  EXPECT_EQ(t->tokens[1], (TimedToken{" world", 3 * 0.08f, 4 * 0.08f}));
  // The last token has no successor to end it, so it gets the fixed 0.05 s.
  EXPECT_EQ(t->tokens[2], (TimedToken{".", 4 * 0.08f, 4 * 0.08f + 0.05f}));

  TranscribeParams words;
  words.timestamp_granularity = TimestampGranularity::Word;
  auto w = model->transcribe(tm::audio_for_text(tm::model_dir("standard"), "hello world. how are you?"), words);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->tokens.size(), 5u);
  // The word joins " world" on frame 3 and "." on frame 4. It ends at frame 5, where " how"
  // starts.
  EXPECT_EQ(w->tokens[1], (TimedToken{"world.", 3 * 0.08f, 5 * 0.08f}));

  TranscribeParams segments;
  segments.timestamp_granularity = TimestampGranularity::Segment;
  auto s = model->transcribe(tm::audio_for_text(tm::model_dir("standard"), "hello world. how are you?"), segments);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->text, "hello world. how are you?");
  // The full stop closes the first segment and the question mark the second.
  ASSERT_EQ(s->tokens.size(), 2u);
  EXPECT_EQ(s->tokens[0].text, "hello world.");
  EXPECT_EQ(s->tokens[1].text, "how are you?");
}

TEST_F(ParakeetModelTest, SilenceAndTooShortAudioGiveEmptyText) {
  auto model = load("standard");
  ASSERT_TRUE(model);
  // No samples at all, less than one encoder frame of 1280 samples, and one second of silence.
  // Each must succeed with an empty result and not report an error.
  for (size_t samples : {size_t{0}, size_t{1000}, size_t{16000}}) {
    auto t = model->transcribe(std::vector<float>(samples, 0.0f));
    ASSERT_TRUE(t) << samples << ": " << t.error().message();
    EXPECT_EQ(t->text, "");
    EXPECT_TRUE(t->tokens.empty());
  }
}

TEST_F(ParakeetModelTest, OutOfRangeSamplesDecodeWithoutFailing) {
  auto model = load("standard");
  ASSERT_TRUE(model);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Only success and an upper bound are checked, because the text for such samples is not part of
  // the contract. 16000 samples hold 12 whole frames of 1280, and 12 * 10 gives the limit of 120.
  for (float value : {nan, inf, -inf, 1000.0f, -1.0f}) {
    auto t = model->transcribe(std::vector<float>(16000, value));
    ASSERT_TRUE(t) << value << ": " << t.error().message();
    // At most ten symbols on each of the 12 frames.
    EXPECT_LE(t->tokens.size(), 120u) << value;
  }
}

TEST_F(ParakeetModelTest, TenSymbolsPerFrameThenTheFrameIsLeft) {
  auto model = load("standard");
  ASSERT_TRUE(model);
  const uint32_t a = 28;  // "▁a"
  // Twelve requested on frame 1; the frame after it is silent, so the two left over are never emitted.
  auto t = model->transcribe(tm::synthesize({tm::silence(), {a, 12, 1}, tm::silence(), tm::silence()}));
  ASSERT_TRUE(t) << t.error().message();
  ASSERT_EQ(t->tokens.size(), 10u);
  // All ten copies sit on frame 1 and share its start time, 1 * 0.08 s.
  for (const auto& token : t->tokens) EXPECT_EQ(token.start, 0.08f);
}

TEST_F(ParakeetModelTest, DurationSkipsFrames) {
  auto model = load("standard");
  ASSERT_TRUE(model);
  // The running totals on frames 1 to 4 are 1, 2, 3 and 4. After "hello" the decoder's own count
  // is 1, so on reaching frame 4 it is 4 - 1 = 3 behind and emits "world" three times.
  const uint32_t hello = 70, the = 72, world = 71;
  // After "hello" the blank predicts 3 frames, so frames 2 and 3 ("the") are never visited; their counts are
  // still part of the running total, so frame 4 makes up for them with "world" three times.
  auto t = model->transcribe(
      tm::synthesize({tm::silence(), {hello, 1, 3}, {the, 1, 1}, {the, 1, 1}, {world, 1, 1}, tm::silence()}));
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->text, "hello world world world");
  // Frame 1 plus the predicted 3 frames is frame 4.
  EXPECT_EQ(t->tokens[1].start, 4 * 0.08f);

  // The same audio on a plain transducer (no duration logits) visits every frame.
  auto plain = load("no_duration");
  ASSERT_TRUE(plain);
  auto p = plain->transcribe(
      tm::synthesize({tm::silence(), {hello, 1, 3}, {the, 1, 1}, {the, 1, 1}, {world, 1, 1}, tm::silence()}));
  ASSERT_TRUE(p) << p.error().message();
  // With every frame visited the count is never more than one behind, so each loud frame yields
  // its token once.
  EXPECT_EQ(p->text, "hello the the world");
}

TEST_F(ParakeetModelTest, QuantizedFilesArePreferred) {
  // Both cases decode audio made from the same ids, so a difference in the text can only come from
  // the model files that ran.
  const auto ids = tm::tokenize(tm::read_vocab(tm::model_dir("standard")), "the quick brown fox");
  struct Case {
    const char* variant;
    uint32_t shift;  // regular encoder +1, regular decoder +2
    const char* log_line;
  };
  // The shifts add up: the regular encoder and decoder together move each id by 1 + 2 = 3, while
  // the quantized pair leaves it alone. A mix of the two precisions would give 1 or 2 and fail the
  // text check.
  const Case cases[] = {
      {"both_precisions", 0, "Loading quantized model from decoder_joint-model.int8.onnx..."},
      {"regular_only", 3, "Quantized model not found, loading regular model from encoder-model.onnx..."},
  };
  for (const auto& c : cases) {
    auto model = load(c.variant);
    ASSERT_TRUE(model);
    auto t = model->transcribe(tm::audio_for_tokens(ids));
    ASSERT_TRUE(t) << c.variant << ": " << t.error().message();
    EXPECT_EQ(t->text, shifted_text(ids, c.shift)) << c.variant;
    EXPECT_TRUE(logged(c.log_line)) << c.variant;
  }
  // Guards the test itself: if both shifts spelled the same text, the comparisons above could not
  // tell the files apart.
  EXPECT_NE(shifted_text(ids, 3), shifted_text(ids, 0));
}

TEST_F(ParakeetModelTest, PreprocessorChoice) {
  // "nemo80": both preprocessors present, encoder takes 80 channels; "nemo80_int8_only": only a quantized nemo80
  // beside nemo128, encoder takes 128. Either works only with the right preprocessor.
  for (const char* variant : {"nemo80", "nemo80_int8_only"}) {
    auto model = load(variant);
    ASSERT_TRUE(model);
    auto t = model->transcribe(tm::audio_for_text(tm::model_dir(variant), "good morning"));
    ASSERT_TRUE(t) << variant << ": " << t.error().message();
    EXPECT_EQ(t->text, "good morning");
  }
  // Both loads have logged by now: the first line belongs to "nemo80", the second to
  // "nemo80_int8_only".
  EXPECT_TRUE(logged("Loading model from nemo80.onnx..."));
  EXPECT_TRUE(logged("Loading model from nemo128.onnx..."));
}

TEST_F(ParakeetModelTest, DirectoryWithoutBpeVocab) {
  auto model = load("no_bpe");
  ASSERT_TRUE(model);
  // The missing file gives an empty optional, not an empty list, and does not make the load fail.
  EXPECT_FALSE(model->bpe_vocab().has_value());
  EXPECT_TRUE(logged("No bpe.vocab found, BPE tokenization disabled"));
  EXPECT_TRUE(logged("bpe=false"));
}

TEST_F(ParakeetModelTest, LoadFailures) {
  struct Case {
    const char* variant;
    ParakeetError::Kind kind;
    const char* display;
    const char* cause_part;  // part of the runtime's or system's message
  };
  // With no quantized encoder the loader turns to the regular name, so that name appears in the
  // error. A quantized file that exists but is corrupt is reported as such, with no fallback to
  // the regular one. Vocabulary problems are I/O errors, whether the file is missing, badly
  // encoded or has unusable content.
  const Case cases[] = {
      {"does_not_exist", ParakeetError::Kind::Ort, "ORT error", "encoder-model.onnx"},
      {"missing_encoder", ParakeetError::Kind::Ort, "ORT error", "encoder-model.onnx"},
      {"corrupt_encoder", ParakeetError::Kind::Ort, "ORT error", "encoder-model.int8.onnx"},
      {"missing_vocab", ParakeetError::Kind::Io, "I/O error", "vocab.txt"},
      {"vocab_not_utf8", ParakeetError::Kind::Io, "I/O error", "UTF-8"},
      {"missing_blank", ParakeetError::Kind::Io, "I/O error", "Missing <blk> token in vocabulary"},
      {"absurd_token_id", ParakeetError::Kind::Io, "I/O error", "18446744073709551615"},
  };
  for (const auto& c : cases) {
    // Calls create directly, because load would record the expected failure as a test failure.
    auto model = ParakeetModel::create(tm::model_dir(c.variant));
    ASSERT_FALSE(model) << c.variant;
    EXPECT_EQ(model.error().kind(), c.kind) << c.variant;
    EXPECT_EQ(model.error().display(), c.display) << c.variant;
    // Matched as a part, since the rest of the wording comes from the runtime or the system.
    EXPECT_NE(model.error().cause().find(c.cause_part), std::string::npos)
        << c.variant << ": " << model.error().message();
  }
}

TEST_F(ParakeetModelTest, RunFailuresNameTheTensor) {
  struct Case {
    const char* variant;
    ParakeetError::Kind kind;
    const char* display;
  };
  // These models load without error and fail only when run. Missing tensors and an input of the
  // wrong rank are reported by name; the last two cases show only a general text in display().
  const Case cases[] = {
      {"missing_features_lens", ParakeetError::Kind::OutputNotFound, "Model output not found: features_lens"},
      {"missing_encoded_lengths", ParakeetError::Kind::OutputNotFound, "Model output not found: encoded_lengths"},
      {"missing_state2", ParakeetError::Kind::InputNotFound, "Model input not found: input_states_2"},
      {"state_input_rank2", ParakeetError::Kind::TensorShape, "Failed to get tensor shape for input: input_states_1"},
      {"state_output_rank2", ParakeetError::Kind::Shape, "Array shape error"},
      {"features_lens_int32", ParakeetError::Kind::Ort, "ORT error"},
  };
  const auto audio = tm::audio_for_text(tm::model_dir("standard"), "yes");
  for (const auto& c : cases) {
    auto model = load(c.variant);
    ASSERT_TRUE(model) << c.variant;
    auto t = model->transcribe(audio);
    ASSERT_FALSE(t) << c.variant;
    EXPECT_EQ(t.error().kind(), c.kind) << c.variant;
    EXPECT_EQ(t.error().display(), c.display) << c.variant << ": " << t.error().message();
  }
}

TEST_F(ParakeetModelTest, ShortLogitsDecodeWithoutCrashing) {
  auto model = load("short_logits");
  ASSERT_TRUE(model);
  auto t = model->transcribe(tm::audio_for_text(tm::model_dir("standard"), "yes"));
  // Only success is required here; the text that such logits give is left open.
  ASSERT_TRUE(t) << t.error().message();
}

// Runs the network calls one by one in the order their data flows: initial state, preprocessor,
// encoder, then two decoder steps, the second fed with the state from the first.
TEST_F(ParakeetModelTest, NetworkOperations) {
  auto model = load("standard");
  ASSERT_TRUE(model);
  auto state = model->initial_decoder_state();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->state1.shape, (std::vector<int64_t>{2, 1, 4}));
  EXPECT_EQ(state->state2.shape, (std::vector<int64_t>{2, 1, 4}));
  // 2 * 1 * 4 = 8 values per state half, all zero at the start.
  EXPECT_EQ(state->state1.data, std::vector<float>(8, 0.0f));

  // Frames: silence, then token 5 once with duration 2.
  const auto samples = tm::synthesize({tm::silence(), {5u, 1, 2}});
  FloatArray wave{{1, static_cast<int64_t>(samples.size())}, samples};
  Int64Array lens{{1}, {static_cast<int64_t>(samples.size())}};
  auto features = model->run_preprocessor(wave, lens);
  ASSERT_TRUE(features);
  // Two frames are 2 * 1280 = 2560 samples, and one feature column per 160 samples gives 16.
  EXPECT_EQ(features->features.shape, (std::vector<int64_t>{1, 128, 16}));
  EXPECT_EQ(features->lengths.data, (std::vector<int64_t>{16}));

  auto encoded = model->run_encoder(*features);
  ASSERT_TRUE(encoded);
  // [1, width 8, 2 frames] from the network, returned as [1, 2, 8].
  EXPECT_EQ(encoded->frames.shape, (std::vector<int64_t>{1, 2, 8}));
  EXPECT_EQ(encoded->lengths.data, (std::vector<int64_t>{2}));
  const auto frame1 = encoded->frame(0, 1);
  // The audio carries each value as an amplitude of value / 128, so multiplying by 128 restores
  // it.
  EXPECT_NEAR(frame1[0] * 128, 6.0, 1e-3);  // token 5 + 1
  EXPECT_NEAR(frame1[1] * 128, 1.0, 1e-3);  // running total
  EXPECT_NEAR(frame1[2] * 128, 2.0, 1e-3);  // duration class

  DecoderStep step;
  ASSERT_TRUE(model->run_decoder_joint({}, *state, frame1, step));
  EXPECT_EQ(step.logits.shape, (std::vector<int64_t>{1, 1, 106}));  // [1, 1, 1, V + 5] without its leading axis
  // The state has counted 0 tokens and the frame's running total is 1, so the network is behind
  // and picks token 5.
  EXPECT_EQ(step.logits.data[5], 10.0f);
  // Duration logits start right after the 101 token logits, so class 2 is at index 103.
  EXPECT_EQ(step.logits.data[101 + 2], 5.0f);
  // The network keeps the fed target in output_states_2[0]: with no tokens it is the blank.
  EXPECT_EQ(step.next_state.state2.data[0], 100.0f);
  // The first state half holds the count of emitted tokens, now 1.
  EXPECT_EQ(step.next_state.state1.data[0], 1.0f);
  EXPECT_EQ(state->state1.data[0], 0.0f);  // the given state is unchanged

  const std::vector<uint32_t> tokens{7, 9};
  // The state passed in is part of the step being written, so run_decoder_joint must be done
  // reading the state before it overwrites the output.
  ASSERT_TRUE(model->run_decoder_joint(tokens, step.next_state, frame1, step));
  // Of the tokens 7 and 9 only the last is fed.
  EXPECT_EQ(step.next_state.state2.data[0], 9.0f);
  EXPECT_EQ(step.logits.data[100], 10.0f);  // count caught up: blank
}

}  // namespace
}  // namespace quillon::parakeet
