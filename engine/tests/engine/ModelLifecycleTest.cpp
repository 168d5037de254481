/*
 * Checks how TranscriptionEngine loads, replaces and unloads its model, and which status it
 * reports meanwhile, with a scripted loader in place of real speech models. Tests register
 * directories whose models answer with fixed text, so the transcribed text shows which model ran.
 * Where operations must overlap, a second thread starts a load that the loader holds open; the
 * test waits until the loader has been entered, makes its checks and then releases it. That order
 * makes the overlap certain without relying on timing, and a load left held would never return.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "FakeSpeechModel.h"
#include "LogCapture.h"
#include "engine/TranscriptionEngine.h"

namespace parlet {
namespace {

using namespace std::chrono_literals;
using testing::FakeModelLoader;
using testing::says;

// 16000 samples are one second at 16 kHz. The scripted models ignore the values, so any constant
// will do.
std::vector<float> one_second() { return std::vector<float>(16000, 0.1f); }

class ModelLifecycle : public ::testing::Test {
 protected:
  std::shared_ptr<FakeModelLoader> loader = std::make_shared<FakeModelLoader>();
  // The engine is built from `loader`, so `loader` must be declared before it.
  TranscriptionEngine engine{loader};
  // Being declared last, the capture starts after the engine is constructed and ends before the
  // engine is destroyed.
  testing::LogCapture log;

  // Failures are folded into the returned string, so a test can compare one value, also when the
  // call runs on another thread.
  std::string transcribe_text() {
    auto samples = one_second();
    auto result = engine.transcribe_segments(samples, {}, std::nullopt, false);
    return result ? result->text : "error: " + result.error().message();
  }
};

TEST_F(ModelLifecycle, NewEngineIsIdleWithDefaultSettings) {
  EXPECT_EQ(engine.status(), ENGINE_STATUS_IDLE);
  EXPECT_FALSE(engine.has_model());
  const TranscriptionConfig settings = engine.settings();
  EXPECT_TRUE(settings.use_beam_search);
  EXPECT_EQ(settings.beam_size, 4u);
  EXPECT_EQ(settings.blank_penalty, 0.0f);
  EXPECT_EQ(settings.hot_word_weight, 1.5f);
  EXPECT_EQ(settings.word_correction_threshold, 0.18);
  EXPECT_TRUE(settings.custom_words.empty());
}

TEST_F(ModelLifecycle, SettingsAreCopiesAndReplacedWhole) {
  TranscriptionConfig config;
  config.custom_words = {"Sorvane"};
  config.use_beam_search = false;
  engine.update_settings(config);
  TranscriptionConfig copy = engine.settings();
  EXPECT_EQ(copy, config);
  // Changing the returned copy must leave the engine's own word list alone.
  copy.custom_words.push_back("other");
  EXPECT_EQ(engine.settings().custom_words, std::vector<std::string>{"Sorvane"});
}

TEST_F(ModelLifecycle, SuccessfulLoadReplacesTheModel) {
  loader->add("/models/a", says("from a"));
  loader->add("/models/b", says("from b"));
  ASSERT_TRUE(engine.load_model("/models/a"));
  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);
  EXPECT_EQ(transcribe_text(), "from a");

  loader->hold("/models/b");
  auto second = std::async(std::launch::async, [&] { return engine.load_model("/models/b"); });
  loader->wait_until_entered("/models/b");
  // The status leaves READY during a replacement, even though a model is already loaded.
  EXPECT_EQ(engine.status(), ENGINE_STATUS_MODEL_LOADING);
  loader->release("/models/b");
  // get() waits for load_model to return, so the checks that follow see its final state.
  ASSERT_TRUE(second.get());

  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);
  EXPECT_EQ(engine.model_path(), "/models/b");
  EXPECT_EQ(transcribe_text(), "from b");
  EXPECT_TRUE(log.has("INFO", "Model loaded from /models/b"));
}

TEST_F(ModelLifecycle, SecondLoadWhileOneRunsIsRefusedAndChangesNothing) {
  loader->add("/models/a", says("a"));
  loader->hold("/models/a");
  auto first = std::async(std::launch::async, [&] { return engine.load_model("/models/a"); });
  loader->wait_until_entered("/models/a");

  // "/models/b" is neither registered nor held: if this call got as far as the loader, it would
  // fail with a different message instead of this refusal.
  auto second = engine.load_model("/models/b");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "Model is already loading");
  EXPECT_EQ(engine.status(), ENGINE_STATUS_MODEL_LOADING);

  loader->release("/models/a");
  EXPECT_TRUE(first.get());
  // The single entry proves that the second call was turned away before it reached the loader.
  EXPECT_EQ(loader->loads(), std::vector<std::string>{"/models/a"});
  EXPECT_EQ(engine.model_path(), "/models/a");
}

// set_status lets clients write the same byte that loading writes, so the byte cannot tell whether
// a load is running. Both directions are checked: a load hidden by RECORDING, and MODEL_LOADING
// with no load behind it.
TEST_F(ModelLifecycle, AlreadyLoadingIsDecidedByTheFlagNotTheStatusByte) {
  loader->add("/models/a", says("a"));
  loader->add("/models/b", says("b"));
  loader->hold("/models/a");
  auto first = std::async(std::launch::async, [&] { return engine.load_model("/models/a"); });
  loader->wait_until_entered("/models/a");

  // A recording starting during the load overwrites the status byte.
  engine.set_status(ENGINE_STATUS_RECORDING);
  auto second = engine.load_model("/models/b");
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "Model is already loading");

  loader->release("/models/a");
  ASSERT_TRUE(first.get());
  // And a status byte left at MODEL_LOADING by a client does not block a later load.
  engine.set_status(ENGINE_STATUS_MODEL_LOADING);
  EXPECT_TRUE(engine.load_model("/models/b"));
  EXPECT_EQ(engine.model_path(), "/models/b");
}

TEST_F(ModelLifecycle, FailedLoadKeepsTheOldModelAndWakesWaitingTranscriptions) {
  loader->add("/models/a", says("old model"));
  ASSERT_TRUE(engine.load_model("/models/a"));

  // The directory is never registered, so its load fails, but only once released; until then the
  // engine is in the middle of loading.
  loader->hold("/missing");
  auto failing = std::async(std::launch::async, [&] { return engine.load_model("/missing"); });
  loader->wait_until_entered("/missing");
  auto waiting = std::async(std::launch::async, [&] { return transcribe_text(); });
  // Still not being ready after 100 ms shows that the transcription is blocked, although the old
  // model could have answered at once.
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout) << "transcription must wait for the load";
  loader->release("/missing");

  auto failed = failing.get();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Failed to load Parakeet model");
  ASSERT_NE(failed.error().cause(), nullptr);
  // full_message() joins the outer message and its chain of causes with ": ", while message()
  // gives the outer one alone.
  EXPECT_EQ(failed.error().full_message(),
            "Failed to load Parakeet model: I/O error: No such file or directory: vocab.txt");
  // The old model must stay in place until a new one has loaded; dropping it first would leave
  // this waiter with "No model loaded".
  EXPECT_EQ(waiting.get(), "old model");
  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);
  EXPECT_EQ(engine.model_path(), "/models/a");
}

TEST_F(ModelLifecycle, FailedLoadWithoutModelLeavesIdleAndWaitersSeeNoModel) {
  loader->hold("/missing");
  auto failing = std::async(std::launch::async, [&] { return engine.load_model("/missing"); });
  loader->wait_until_entered("/missing");
  // This thread may start before or after the release. Either way it must end with the same error,
  // so no timing check is needed here.
  auto waiting = std::async(std::launch::async, [&] { return transcribe_text(); });
  loader->release("/missing");

  EXPECT_FALSE(failing.get());
  EXPECT_EQ(waiting.get(), "error: No model loaded");
  // After a failure the status depends on whether a model remains: IDLE here, READY when an older
  // one was kept.
  EXPECT_EQ(engine.status(), ENGINE_STATUS_IDLE);
  EXPECT_FALSE(engine.model_path());
}

TEST_F(ModelLifecycle, TranscriptionStartedDuringALoadUsesTheNewModel) {
  loader->add("/models/a", says("old"));
  loader->add("/models/b", says("new"));
  ASSERT_TRUE(engine.load_model("/models/a"));
  loader->hold("/models/b");
  auto loading = std::async(std::launch::async, [&] { return engine.load_model("/models/b"); });
  loader->wait_until_entered("/models/b");
  // The model has to be picked after the wait, not before it; otherwise this call would answer
  // "old".
  auto waiting = std::async(std::launch::async, [&] { return transcribe_text(); });
  EXPECT_EQ(waiting.wait_for(100ms), std::future_status::timeout);
  loader->release("/models/b");
  EXPECT_TRUE(loading.get());
  EXPECT_EQ(waiting.get(), "new");
}

TEST_F(ModelLifecycle, LoaderExceptionDoesNotLeaveTheEngineLoadingForever) {
  loader->add("/models/a", says("a"));
  loader->throw_on_load(true);
  // The exception passes through load_model to the caller, so the loading mark has to be cleared
  // during unwinding as well as on normal returns. If it stayed set, the transcription below would
  // wait forever and the last load would be refused.
  EXPECT_THROW((void)engine.load_model("/models/a"), std::runtime_error);
  EXPECT_EQ(engine.status(), ENGINE_STATUS_IDLE);
  EXPECT_EQ(transcribe_text(), "error: No model loaded");  // returns instead of waiting for the flag
  loader->throw_on_load(false);
  EXPECT_TRUE(engine.load_model("/models/a"));
}

TEST_F(ModelLifecycle, UnloadDropsModelAndPathEvenWhenNothingIsLoaded) {
  // Unloading an empty engine is not an error and still logs its message.
  engine.unload_model();
  EXPECT_EQ(engine.status(), ENGINE_STATUS_IDLE);
  EXPECT_TRUE(log.has("INFO", "Model unloaded"));

  loader->add("/models/a", says("a"));
  ASSERT_TRUE(engine.load_model("/models/a"));
  engine.unload_model();
  EXPECT_FALSE(engine.has_model());
  EXPECT_FALSE(engine.model_path());
  EXPECT_EQ(engine.status(), ENGINE_STATUS_IDLE);
}

TEST_F(ModelLifecycle, UnloadWaitsForARunningTranscription) {
  std::promise<void> entered;
  std::promise<void> finish;
  // The script is stored in a std::function, which needs a copyable callable; a shared_future can
  // be copied into it, a plain future cannot.
  auto finish_future = finish.get_future().share();
  loader->add("/models/a", [&, finish_future](const std::vector<float>&, const TranscribeParams&)
                               -> quillon::Expected<ModelTranscript, EngineError> {
    // A promise can be set only once, so this script must run for a single segment; a second run
    // would throw.
    entered.set_value();
    finish_future.wait();
    return testing::transcript("done");
  });
  ASSERT_TRUE(engine.load_model("/models/a"));
  auto running = std::async(std::launch::async, [&] { return transcribe_text(); });
  // Once the script has been entered, the transcription is known to be using the model before the
  // unload begins.
  entered.get_future().wait();

  std::atomic<bool> unloaded = false;
  auto unloading = std::async(std::launch::async, [&] {
    engine.unload_model();
    unloaded = true;
  });
  std::this_thread::sleep_for(100ms);
  EXPECT_FALSE(unloaded) << "unload must wait for the model lock";
  // This must come before either get(): the transcription waits for it, and the unload waits for
  // the transcription.
  finish.set_value();
  EXPECT_EQ(running.get(), "done");
  unloading.get();
  EXPECT_FALSE(engine.has_model());
}

TEST_F(ModelLifecycle, SetStatusStoresAnyByte) {
  engine.set_status(ENGINE_STATUS_RECORDING);
  EXPECT_EQ(engine.status(), ENGINE_STATUS_RECORDING);
  // The value is not checked against the known statuses; 200 is stored and returned unchanged.
  engine.set_status(200);
  EXPECT_EQ(engine.status(), 200);
}

TEST_F(ModelLifecycle, CopiesOfTheHandleShareTheCells) {
  loader->add("/models/a", says("a"));
  // Copying the engine copies a handle, not its state, so a model loaded or a status set through
  // `copy` shows up in `engine`.
  TranscriptionEngine copy = engine;
  ASSERT_TRUE(copy.load_model("/models/a"));
  EXPECT_TRUE(engine.has_model());
  copy.set_status(ENGINE_STATUS_RECORDING);
  EXPECT_EQ(engine.status(), ENGINE_STATUS_RECORDING);
}

}  // namespace
}  // namespace parlet
