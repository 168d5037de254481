/*
 * Checks how the engine cuts a buffer into segments, decodes them and joins the results, with a
 * scripted model in place of real networks. A test registers a script with the fake loader, loads
 * its directory and then transcribes; the script receives the samples and parameters of each
 * decoded segment, and the loader keeps a record of calls and loads. The script has to be
 * registered before the load that uses it. Later tests let the script return errors or throw, and
 * then check the status, the loads and the log.
 */
#include <gtest/gtest.h>

#include <future>
#include <limits>
#include <new>
#include <numeric>

#include "FakeSpeechModel.h"
#include "LogCapture.h"
#include "engine/TranscriptionEngine.h"

namespace parlet {
namespace {

using testing::FakeModelLoader;
using testing::says;
using testing::SegmentCall;
using testing::transcript;
using Result = quillon::Expected<ModelTranscript, EngineError>;

// Sample i holds the value i, so a segment's first sample tells where it was cut.
std::vector<float> ramp(size_t n) {
  // A float holds whole numbers exactly up to 2^24, far above the longest buffer used here, so
  // scripts can compare first samples with ==.
  std::vector<float> samples(n);
  std::iota(samples.begin(), samples.end(), 0.0f);
  return samples;
}

// The test and the engine share one loader, so a test can still hold, remove or inspect models
// after the engine was built. The loader must stay declared before the engine, whose initialiser
// uses it.
class SegmentTranscription : public ::testing::Test {
 protected:
  std::shared_ptr<FakeModelLoader> loader = std::make_shared<FakeModelLoader>();
  TranscriptionEngine engine{loader};
  testing::LogCapture log;

  // A failed ASSERT here returns from this helper only; the calling test goes on, without a model.
  void load(testing::SegmentScript script, const std::string& dir = "/models/m") {
    loader->add(dir, std::move(script));
    ASSERT_TRUE(engine.load_model(dir));
  }
  // The script answers the n-th decoded segment (from 0) with texts[n].
  static testing::SegmentScript in_turn(std::vector<std::string> texts) {
    // The count lives behind a shared pointer, so copies of the lambda advance the same one.
    // Decoding more segments than there are texts makes at() throw, which the engine treats as a
    // model fault.
    auto next = std::make_shared<size_t>(0);
    return [texts, next](const std::vector<float>&, const TranscribeParams&) -> Result {
      return transcript(texts.at((*next)++));
    };
  }
  std::vector<SegmentCall> calls() { return loader->calls()->snapshot(); }
  // By default the whole buffer is one segment, no token times are asked for, and nullopt selects
  // the engine's stored settings.
  quillon::Expected<TranscriptResult, EngineError> run(const std::vector<float>& samples,
                                                       std::vector<uint64_t> boundaries = {},
                                                       bool timestamps = false,
                                                       std::optional<TranscriptionConfig> config = std::nullopt) {
    return engine.transcribe_segments(samples, boundaries, config, timestamps);
  }
};

// The empty buffer is answered before the model is looked for, and the status is not touched:
// RECORDING stays, and the missing model is no error.
TEST_F(SegmentTranscription, EmptyBufferAnswersAtOnceEvenWithoutModel) {
  engine.set_status(ENGINE_STATUS_RECORDING);
  auto result = run({});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "");
  EXPECT_TRUE(result->tokens.empty());
  EXPECT_EQ(engine.status(), ENGINE_STATUS_RECORDING);
}

TEST_F(SegmentTranscription, NoModelLoadedFailsAndLeavesIdle) {
  auto result = run(ramp(16000));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "No model loaded");
  EXPECT_EQ(engine.status(), ENGINE_STATUS_IDLE);
}

// The minimum is inclusive: 4799 samples never reach the model, 4800 do. A call whose only segment
// is skipped still succeeds, with empty text.
TEST_F(SegmentTranscription, ShortSegmentIsSkippedAndExactMinimumIsDecoded) {
  load(says("spoken"));
  auto result = run(ramp(4799));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "");
  EXPECT_TRUE(calls().empty());
  EXPECT_TRUE(log.has("DEBUG", "Skipping short segment: 4799 samples"));
  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);

  result = run(ramp(4800));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "spoken");
}

struct CutCase {
  std::string name;
  size_t samples;
  std::vector<uint64_t> boundaries;
  std::vector<std::pair<float, size_t>> segments;  // first sample value, length
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

// The fixture already derives from ::testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SegmentCuts : public SegmentTranscription, public ::testing::WithParamInterface<CutCase> {};

TEST_P(SegmentCuts, EachKeptSegmentIsDecodedOnce) {
  load(says("x"));
  ASSERT_TRUE(run(ramp(GetParam().samples), GetParam().boundaries));
  std::vector<std::pair<float, size_t>> seen;
  // The comparison covers order and count too, so a segment decoded twice or out of turn fails the
  // test.
  for (const SegmentCall& call : calls()) seen.emplace_back(call.samples.front(), call.samples.size());
  EXPECT_EQ(seen, GetParam().segments);
}

// A boundary counts only if it lies beyond the last cut and within the buffer. With {16000, 8000,
// 40000} and 32000 samples, 8000 is behind the cut at 16000 and 40000 is past the end, so the tail
// 16000 to 32000 is one segment. A skipped short segment still moves the start: 10000 to 12000 is
// dropped, and the next one begins at 12000 with 18000 samples.
INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentCuts,
    ::testing::Values(
        CutCase{"OutOfOrderAndBeyondEndSkipped", 32000, {16000, 8000, 40000}, {{0.0f, 16000}, {16000.0f, 16000}}},
        CutCase{"EndingAtBufferLengthAddsNoEmptySegment", 32000, {16000, 32000}, {{0.0f, 16000}, {16000.0f, 16000}}},
        CutCase{"NoBoundariesIsOneSegment", 20000, {}, {{0.0f, 20000}}},
        CutCase{"ShortMiddleSegmentSkipped", 30000, {10000, 12000}, {{0.0f, 10000}, {12000.0f, 18000}}},
        CutCase{"ZeroAndRepeatedBoundariesSkipped", 20000, {0, 10000, 10000}, {{0.0f, 10000}, {10000.0f, 10000}}}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// Five segments of 10000 samples take the five texts in order. The blanks around the first text
// and the all-blank third text must not leave double blanks in the result.
TEST_F(SegmentTranscription, SegmentTextsAreJoinedWithOneBlankThenCleaned) {
  load(in_turn({"  Hello there. ", "How are you?", "   ", "hello", "world"}));
  auto result = run(ramp(50000), {10000, 20000, 30000, 40000});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "Hello there. How are you? hello world");
}

// An override replaces the stored settings as a whole for that call. Its empty word list is not
// filled up from the stored one, so "open ai" stays, while the filler "um" is removed in both
// runs.
TEST_F(SegmentTranscription, CleanupUsesTheOverrideOrTheStoredSettings) {
  load(says("um we use open ai daily"));
  TranscriptionConfig stored;
  stored.custom_words = {"OpenAI"};
  engine.update_settings(stored);
  auto result = run(ramp(16000));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "we use OpenAI daily");

  TranscriptionConfig override_config;  // no custom words
  result = run(ramp(16000), {}, false, override_config);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "we use open ai daily");
}

// The first call uses the override and the second the stored defaults, which the override must not
// have changed. Custom words reach the model as written, with "Kubernetes:3" not split, and the
// timestamps flag alone selects Token or Segment granularity.
TEST_F(SegmentTranscription, DecodingParametersComeFromTheEffectiveSettings) {
  load(says("x"));
  TranscriptionConfig config;
  config.use_beam_search = false;
  config.beam_size = 7;
  config.blank_penalty = 0.5f;
  config.hot_word_weight = 2.5f;
  config.custom_words = {"Open AI", "Kubernetes:3"};
  ASSERT_TRUE(run(ramp(16000), {}, true, config));
  ASSERT_TRUE(run(ramp(16000), {}, false));

  const auto seen = calls();
  ASSERT_EQ(seen.size(), 2u);
  const TranscribeParams& p = seen[0].params;
  EXPECT_EQ(p.hot_words, config.custom_words);
  EXPECT_EQ(p.beam_size, 7u);
  EXPECT_EQ(p.blank_penalty, 0.5f);
  EXPECT_EQ(p.hot_word_weight, 2.5f);
  EXPECT_EQ(p.temperature, 1.0f);
  EXPECT_FALSE(p.use_beam_search);
  EXPECT_EQ(p.timestamp_granularity, TimestampGranularity::Token);
  // Stored defaults, no timestamps.
  EXPECT_TRUE(seen[1].params.use_beam_search);
  EXPECT_EQ(seen[1].params.beam_size, 4u);
  EXPECT_EQ(seen[1].params.timestamp_granularity, TimestampGranularity::Segment);
}

// The second segment starts at sample 32000, which is 2000 ms, so its 0.5 s and 0.8 s become 2500
// and 2800. Tokens are not cleaned with the text: " uh" stays although its segment adds no text.
TEST_F(SegmentTranscription, TokenTimesAreMillisecondsFromTheBufferStart) {
  load([](const std::vector<float>& samples, const TranscribeParams&) -> Result {
    if (samples.front() == 0.0f) return transcript("  ", {{" uh", 0.0f, 0.25f}});  // empty text, tokens kept
    return transcript("later", {{" later", 0.5f, 0.8f}});
  });
  auto result = run(ramp(48000), {32000}, true);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "later");
  EXPECT_EQ(result->tokens,
            (std::vector<TokenTimestamp>{{" uh", 0, 250}, {" later", 2500, 2800}}));

  result = run(ramp(48000), {32000}, false);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->tokens.empty());
}

// An error that the model returns costs only its own segment, unlike an exception, which ends the
// call. The log line joins the error and its cause with ": ".
TEST_F(SegmentTranscription, FailingSegmentIsDroppedAndTheOthersKept) {
  load([](const std::vector<float>& samples, const TranscribeParams&) -> Result {
    if (samples.front() == 10000.0f) return quillon::unexpected(EngineError("ORT error", EngineError("bad run")));
    return transcript(samples.front() == 0.0f ? "first" : "third");
  });
  auto result = run(ramp(30000), {10000, 20000});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "first third");
  EXPECT_TRUE(log.has("ERROR", "Transcription error: ORT error: bad run"));
}

struct StatusCase {
  std::string name;
  uint8_t before;
  bool with_model;
  uint8_t after;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusRestore : public SegmentTranscription, public ::testing::WithParamInterface<StatusCase> {};

// The script reads the status from inside the decoding call, so status() has to work while the
// model is in use. Since only the script sets during, the check also shows that it ran.
TEST_P(StatusRestore, StatusIsTranscribingDuringTheCallAndRestoredAfter) {
  uint8_t during = 255;
  if (GetParam().with_model)
    load([&](const std::vector<float>&, const TranscribeParams&) -> Result {
      during = engine.status();
      return transcript("x");
    });
  engine.set_status(GetParam().before);
  (void)run(ramp(16000));
  if (GetParam().with_model) {
    EXPECT_EQ(during, ENGINE_STATUS_TRANSCRIBING);
  }
  EXPECT_EQ(engine.status(), GetParam().after);
}

// The status from before the call comes back, with one exception: TRANSCRIBING becomes READY,
// since restoring it would leave the engine looking busy with no call running.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusRestore,
    ::testing::Values(StatusCase{"ReadyStaysReady", ENGINE_STATUS_READY, true, ENGINE_STATUS_READY},
                      StatusCase{"RecordingComesBack", ENGINE_STATUS_RECORDING, true, ENGINE_STATUS_RECORDING},
                      StatusCase{"RecordingWithoutModel", ENGINE_STATUS_RECORDING, false, ENGINE_STATUS_RECORDING},
                      StatusCase{"IdleWithoutModel", ENGINE_STATUS_IDLE, false, ENGINE_STATUS_IDLE},
                      StatusCase{"TranscribingBecomesReady", ENGINE_STATUS_TRANSCRIBING, true,
                                 ENGINE_STATUS_READY}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

class ModelFault : public SegmentTranscription {
 protected:
  // Throws on the second of three segments.
  static testing::SegmentScript faults_on_second() {
    return [](const std::vector<float>& samples, const TranscribeParams&) -> Result {
      // With cuts at 10000 and 20000 the second segment of a ramp starts with 10000. Shorter ramps
      // start with 0 and never get here, so the same script serves the calls after the rebuild.
      if (samples.front() == 10000.0f) throw std::out_of_range("index 99 out of range");
      return transcript("kept?");
    };
  }
};

// A fault ends the whole call: the text of the first segment is given up and the third segment is
// not tried. The same directory appears twice in the loads, once for the test's load and once for
// the rebuild.
TEST_F(ModelFault, CallFailsAndAFreshModelIsBuiltFromItsDirectory) {
  load(faults_on_second(), "/models/m");
  auto result = run(ramp(30000), {10000, 20000});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Transcription engine panicked");
  EXPECT_EQ(calls().size(), 2u) << "the third segment is not decoded";
  EXPECT_TRUE(log.has("ERROR", "Transcription panicked, reloading model"));
  EXPECT_TRUE(log.has("ERROR", "Model fault: index 99 out of range"));

  // Recognition works again without a restart (the next call waits for the rebuild).
  auto again = run(ramp(8000));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text, "kept?");
  EXPECT_EQ(loader->loads(), (std::vector<std::string>{"/models/m", "/models/m"}));
  EXPECT_TRUE(engine.has_model());
  EXPECT_EQ(engine.model_path(), "/models/m");
  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);
  EXPECT_TRUE(log.has("INFO", "Model reloaded from /models/m"));
}

// The faulting call does not wait for the rebuild, and calls that arrive meanwhile (or queue on the model) are
// served by the fresh model: nobody is told "No model loaded".
TEST_F(ModelFault, CallsDuringTheRebuildWaitForTheFreshModel) {
  load(faults_on_second(), "/models/m");
  // Set after the first load, so that only the rebuild is held.
  loader->hold("/models/m");
  auto result = run(ramp(30000), {10000, 20000});
  ASSERT_FALSE(result) << "returns while the rebuild is held";
  EXPECT_EQ(result.error().message(), "Transcription engine panicked");
  // The rebuild runs apart from the failed call, so the test waits until it has reached the loader
  // before it reads the status.
  loader->wait_until_entered("/models/m");
  EXPECT_EQ(engine.status(), ENGINE_STATUS_MODEL_LOADING);

  std::vector<std::future<quillon::Expected<TranscriptResult, EngineError>>> waiting;
  // The async policy is needed: a deferred call would not start by itself, and wait_for would then
  // report deferred instead of timeout.
  for (int i = 0; i < 3; ++i) waiting.push_back(std::async(std::launch::async, [&] { return run(ramp(8000)); }));
  EXPECT_EQ(waiting[0].wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  loader->release("/models/m");
  for (auto& call : waiting) {
    auto served = call.get();
    ASSERT_TRUE(served) << served.error().message();
    EXPECT_EQ(served->text, "kept?");
  }
  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);
}

// When the rebuild fails, the faulty model is not kept either: the path is gone and the status is
// IDLE. The next call gets the plain "No model loaded", and the cause of the failed rebuild is
// found only in the log.
TEST_F(ModelFault, FailedRebuildLeavesNoModelAndIdle) {
  load(faults_on_second(), "/models/m");
  loader->remove("/models/m");  // the directory went away since the load
  auto result = run(ramp(30000), {10000, 20000});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Transcription engine panicked");
  auto next = run(ramp(8000));
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message(), "No model loaded");
  EXPECT_FALSE(engine.has_model());
  EXPECT_EQ(engine.model_path(), std::nullopt);
  EXPECT_EQ(engine.status(), ENGINE_STATUS_IDLE);
  EXPECT_TRUE(log.has("ERROR",
                      "Model reload after panic failed: Failed to load Parakeet model: I/O error: "
                      "No such file or directory: vocab.txt"));
}

TEST_F(ModelFault, RecordingStatusComesBackAfterAFault) {
  load(faults_on_second());
  loader->hold("/models/m");
  engine.set_status(ENGINE_STATUS_RECORDING);
  EXPECT_FALSE(run(ramp(30000), {10000, 20000}));
  // The rebuild is still held at this point. It would otherwise show as MODEL_LOADING, but a
  // recording's status takes precedence.
  EXPECT_EQ(engine.status(), ENGINE_STATUS_RECORDING);
  loader->release("/models/m");
  EXPECT_TRUE(run(ramp(8000)));
  EXPECT_EQ(engine.status(), ENGINE_STATUS_RECORDING) << "the rebuild leaves a running recording's status alone";
}

// Running out of memory inside decoding (a huge allocation, a size beyond the allocator) fails that call alone:
// the model stays loaded and is not rebuilt.
TEST_F(ModelFault, AllocationFailureIsNotAModelFault) {
  load([](const std::vector<float>& samples, const TranscribeParams&) -> Result {
    if (samples.front() == 0.0f) throw std::bad_alloc();
    // Asking for more than max_size() throws std::length_error, not std::bad_alloc. Like the
    // std::out_of_range of a model fault it is a std::logic_error, so the engine has to tell the
    // two apart.
    if (samples.front() == 1.0f) std::vector<double>().reserve(std::numeric_limits<std::size_t>::max());
    return transcript("fine");
  });
  // The first sample picks the failure: 0 throws directly, 1 goes through reserve, and the filler
  // value 2 decodes normally.
  for (float first : {0.0f, 1.0f}) {
    std::vector<float> samples(8000, 2.0f);
    samples.front() = first;
    auto result = run(samples);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "Out of memory while decoding");
  }
  EXPECT_FALSE(log.has("ERROR", "Transcription panicked, reloading model"));
  EXPECT_EQ(loader->loads().size(), 1u);
  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);
  auto fine = run(std::vector<float>(8000, 2.0f));
  ASSERT_TRUE(fine);
  EXPECT_EQ(fine->text, "fine");
}

// A failure that escapes while the model is held (here: the log sink throws on the segment's debug line) must
// not leave the status at TRANSCRIBING, and marks the model cell: later calls warn and carry on.
TEST(SegmentTranscriptionPoison, EscapingFailureRestoresStatusAndLaterCallsRecover) {
  auto loader = std::make_shared<FakeModelLoader>();
  TranscriptionEngine engine{loader};
  loader->add("/models/m", [](const std::vector<float>& samples, const TranscribeParams&) -> Result {
    return transcript(samples.front() == 0.0f ? "boom" : "fine");
  });
  ASSERT_TRUE(engine.load_model("/models/m"));

  std::mutex mutex;
  std::vector<std::string> lines;
  // Installed after the load, so only lines from the transcriptions reach this sink. It throws
  // before it takes the mutex, so the "boom" line is never stored.
  quillon::log::configure({quillon::log::Filter::parse("debug"), false, [&](std::string_view line) {
                             if (line.find("Segment result: boom") != std::string_view::npos)
                               throw std::runtime_error("sink failed");
                             std::lock_guard lock(mutex);
                             lines.emplace_back(line);
                           }});
  const auto samples = ramp(16000);
  // The exception comes from logging, after the segment was decoded, so it passes through to the
  // caller and is not turned into a model fault.
  EXPECT_THROW((void)engine.transcribe_segments(samples, {}, std::nullopt, false), std::runtime_error);
  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);

  std::vector<float> other(16000, 1.0f);
  auto result = engine.transcribe_segments(other, {}, std::nullopt, false);
  // The sink refers to locals of this test, so it is taken out before a failed ASSERT can return.
  quillon::log::configure({});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->text, "fine");
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("WARN  parlet::engine] Engine mutex was poisoned, recovering") != std::string::npos;
  }));
}

// Four calls of three segments each give twelve runs of the script. A run that finds another one
// inside counts an overlap, and the 2 ms sleep keeps each run inside long enough for a missing
// lock to show.
TEST_F(SegmentTranscription, ConcurrentCallsNeverDecodeAtTheSameTime) {
  std::atomic<int> inside = 0;
  std::atomic<int> overlaps = 0;
  load([&](const std::vector<float>&, const TranscribeParams&) -> Result {
    if (++inside > 1) ++overlaps;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    --inside;
    return transcript("x");
  });
  std::vector<std::future<bool>> calls_running;
  for (int i = 0; i < 4; ++i)
    calls_running.push_back(std::async(std::launch::async, [&] { return bool(run(ramp(50000), {10000, 20000})); }));
  for (auto& call : calls_running) EXPECT_TRUE(call.get());
  EXPECT_EQ(overlaps, 0);
  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);
}

}  // namespace
}  // namespace parlet
