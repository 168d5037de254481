// The stream call driver against a scripted ChunkStream: how each way of ending reaches the call's closing status.
#include "service/handlers/StreamCall.h"

#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

#include "FakeDetector.h"

namespace parlet::handlers {
namespace {

// Plays back a fixed list of items, one for each read, and records what the driver does with the
// call. The mutex is needed because the driver runs on the runtime's threads while the test thread
// waits. Callbacks are posted to the io_context, never run inside read() or write(), so the driver
// cannot call back into the stream while the mutex is held.
class ScriptedStream final : public rpc::ChunkStream {
 public:
  ScriptedStream(asio::io_context& io, std::deque<rpc::StreamItem> items) : io_(io), items_(std::move(items)) {}

  void read(std::function<void(rpc::StreamItem)> on_item) override {
    std::lock_guard lock(mutex_);
    rpc::StreamItem item = rpc::StreamEnd{};
    // Once the script is used up, each further read reports the end of input, so a test need not
    // list it.
    if (!items_.empty()) {
      item = std::move(items_.front());
      items_.pop_front();
    }
    // Counts each request for an item, including the one answered with the end of input.
    ++reads_;
    asio::post(io_, [on_item = std::move(on_item), item = std::move(item)]() mutable { on_item(std::move(item)); });
  }

  // Accepts each response and reports it as queued, so a failing or slow client is not part of
  // these tests.
  void write(wire::StreamChunkResponse response, std::function<void(bool)> on_queued) override {
    std::lock_guard lock(mutex_);
    written_.push_back(std::move(response));
    asio::post(io_, [on_queued = std::move(on_queued)] { on_queued(true); });
  }

  // Assigning even an empty status fills the outer optional, which is how a normal end differs
  // from a call that has not ended.
  void finish(std::optional<rpc::Status> status) override {
    std::lock_guard lock(mutex_);
    finished_ = std::move(status);
    done_.notify_all();
  }

  // The closing status (empty optional inside: OK); nothing if the call did not end in time.
  std::optional<std::optional<rpc::Status>> wait_finished() {
    std::unique_lock lock(mutex_);
    // The predicate covers a call that finished before the wait began as well as spurious
    // wake-ups. After 30 seconds the outer optional comes back empty, and the test fails instead
    // of hanging.
    done_.wait_for(lock, std::chrono::seconds(30), [&] { return finished_.has_value(); });
    return finished_;
  }

  int reads() {
    std::lock_guard lock(mutex_);
    return reads_;
  }

 private:
  asio::io_context& io_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<rpc::StreamItem> items_;
  std::vector<wire::StreamChunkResponse> written_;
  std::optional<std::optional<rpc::Status>> finished_;
  int reads_ = 0;
};

std::shared_ptr<vad::SileroModelPool> silero() {
  return std::make_shared<vad::SileroModelPool>(SILERO_VAD_V4_MODEL, vad::kFrameSamples);
}

wire::StreamChunkRequest chunk(std::vector<float> samples, bool skip_vad) {
  wire::StreamChunkRequest request;
  request.audio_pcm_f32le = testing::to_bytes(samples);
  request.skip_vad = skip_vad;
  return request;
}

// Drives one whole call and returns its closing status. The engine is given no model, so any audio
// that reaches transcription ends the call with an error; a normal end therefore also shows that
// nothing was transcribed.
std::optional<std::optional<rpc::Status>> run(std::deque<rpc::StreamItem> items, int* reads = nullptr) {
  rpc::Runtime runtime(1, 1);
  auto stream = std::make_shared<ScriptedStream>(runtime.io(), std::move(items));
  StreamCall::start(stream, silero(), TranscriptionEngine(), runtime);
  auto finished = stream->wait_finished();
  if (reads) *reads = stream->reads();
  return finished;
}

TEST(StreamCall, InboundFailureEndsTheCallWithStreamError) {
  rpc::Status inbound{rpc::StatusCode::Internal, "frame too large", {{"grpc-encoding", "gzip"}}};
  int reads = 0;
  // The failure sits between two chunks: the first is plain silence and passes, and the last must
  // stay unread.
  auto finished = run({chunk(std::vector<float>(960, 0.0f), false), inbound, chunk({}, true)}, &reads);
  ASSERT_TRUE(finished.has_value());
  // The inbound status is written out in full, with its metadata, inside the message of a new
  // Internal status.
  EXPECT_EQ(*finished, rpc::make_status(rpc::StatusCode::Internal,
                                        "Stream error: status: Internal, message: \"frame too large\", details: [], "
                                        "metadata: {\"grpc-encoding\": \"gzip\"}"));
  EXPECT_EQ(reads, 2) << "nothing is read after the failure";
}

TEST(StreamCall, FailedTranscriptionIsNotReportedAsSuccess) {
  // The engine has no model: the skip_vad chunk's transcription fails and the call must say so.
  int reads = 0;
  // skip_vad sends the 8000 samples straight to transcription without asking the detector. The
  // failure ends the call after one read, and the second chunk stays in the script.
  auto finished = run({chunk(std::vector<float>(8000, 0.1f), true), chunk({}, true)}, &reads);
  ASSERT_TRUE(finished.has_value());
  EXPECT_EQ(*finished, rpc::make_status(rpc::StatusCode::Internal, "Transcription failed: No model loaded"));
  EXPECT_EQ(reads, 1);
}

TEST(StreamCall, SilenceAndEndOfInputEndNormally) {
  // 4800 samples are ten whole frames of silence, and the empty skip_vad chunk has nothing to
  // transcribe, so the missing model is never noticed.
  auto finished = run({chunk(std::vector<float>(4800, 0.0f), false), chunk({}, true)});
  ASSERT_TRUE(finished.has_value());
  EXPECT_FALSE(finished->has_value()) << (*finished)->message;
}

// The detector steps do not share the pool that transcriptions block: with every blocking thread held (as by
// transcriptions queued on the model), a stream still reads, detects and ends.
TEST(StreamCall, DetectorStepsRunWhileTheBlockingPoolIsHeld) {
  rpc::Runtime runtime(1, 1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  // Occupies the blocking pool until the promise is set; the result callback has nothing to do.
  runtime.run_blocking([released] { released.wait(); return true; }, [](auto) {});
  auto stream = std::make_shared<ScriptedStream>(
      runtime.io(), std::deque<rpc::StreamItem>{chunk(std::vector<float>(4800, 0.0f), false),
                                                chunk(std::vector<float>(4800, 0.0f), false)});
  StreamCall::start(stream, silero(), TranscriptionEngine(), runtime);
  auto finished = stream->wait_finished();
  // The stream's outcome is already settled at this point, while the blocking thread was still
  // held; releasing it earlier would make the test prove nothing.
  release.set_value();
  ASSERT_TRUE(finished.has_value()) << "the stream waited for the blocking pool";
  EXPECT_FALSE(finished->has_value()) << (*finished)->message;
  // Two reads for the chunks and one for the end of input.
  EXPECT_EQ(stream->reads(), 3);
}

TEST(StreamCall, BadChunkStatusIsPassedOn) {
  wire::StreamChunkRequest bad;
  // Three bytes cannot be whole 4-byte floats. The session's own status must become the closing
  // status as it is, without a "Stream error" prefix.
  bad.audio_pcm_f32le = {1, 2, 3};
  auto finished = run({bad});
  ASSERT_TRUE(finished.has_value());
  EXPECT_EQ(*finished, rpc::make_status(rpc::StatusCode::InvalidArgument, "audio must be f32le"));
}

}  // namespace
}  // namespace parlet::handlers
