// Engine-side recording with the trained test speech model: held-out sentences said into a private PulseAudio
// daemon's microphone come back from StopRecording as their words.
#include "ParletServer.h"
#include "PulseDaemon.h"
#include "SpokenSentence.h"
#include "WordErrorRate.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace parlet::testing {
namespace {

namespace fs = std::filesystem;
namespace st = sorvane::speechtest;
using sorvane::testkit::PulseDaemon;

const fs::path kSpeechModelDir = SORVANE_SPEECH_MODEL_DIR;
constexpr std::size_t kSentences = 3;
// Silence after each sentence: more than the pipe holds (64 KiB, about 2 s here), so the speech has reached the
// sound server when the write returns, and the capture has had time to pass it on.
constexpr double kTrailingSilenceSeconds = 3.5;

// The trained model's files with the Silero detector beside them, as parlet's --model expects.
class ModelDirectory {
 public:
  ModelDirectory() : path_(fs::temp_directory_path() / ("parlet-speechmodel-" + std::to_string(::getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
    for (const auto& entry : fs::directory_iterator(kSpeechModelDir))
      fs::create_symlink(fs::absolute(entry.path()), path_ / entry.path().filename());
    fs::create_symlink(SILERO_VAD_V4_MODEL, path_ / "silero_vad_v4.onnx");
  }
  ~ModelDirectory() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<int16_t> to_s16(const std::vector<float>& samples, double trailing_silence_seconds) {
  std::vector<int16_t> out;
  out.reserve(samples.size() + static_cast<std::size_t>(trailing_silence_seconds * 16000));
  for (float s : samples) out.push_back(static_cast<int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
  out.resize(out.size() + static_cast<std::size_t>(trailing_silence_seconds * 16000), 0);
  return out;
}

TEST(RecordingWithTheSpeechModel, HeldOutSentencesComeBackAsTheirWords) {
  PulseDaemon pa;
  const auto mic = pa.add_pipe_source("mic16", "Desk Microphone", 16000, 1);
  pa.set_default_source("mic16");
  ModelDirectory model;
  ParletServerOptions options = ParletServerOptions::without_model();
  options.extra_arguments = {"--model", model.path().string()};
  ParletServer server(options);  // inherits PULSE_SERVER
  ASSERT_TRUE(server.ready()) << server.process().stderr_text();

  auto sentences = st::read_spoken_sentences(kSpeechModelDir / "heldout.tsv");
  sentences.resize(std::min(sentences.size(), kSentences));
  std::size_t errors = 0, words = 0;
  for (const auto& sentence : sentences) {
    SCOPED_TRACE(sentence.text);
    const auto speech = st::synthesise(sentence, pa.dir());
    const double speech_seconds = static_cast<double>(speech.size()) / 16000.0;

    stt::v1::StartRecordingResponse started;
    ASSERT_TRUE(server.stub().StartRecording(context().get(), {}, &started).ok());
    ASSERT_TRUE(started.success()) << started.message();
    PulseDaemon::write(mic, to_s16(speech, kTrailingSilenceSeconds));
    stt::v1::StopRecordingResponse stopped;
    grpc::Status status = server.stub().StopRecording(context().get(), {}, &stopped);
    ASSERT_TRUE(status.ok()) << status.error_message() << "\n" << server.process().stderr_text();

    // The kept audio is the speech with its lead-in and hang-over, not the seconds of silence after it.
    EXPECT_GT(stopped.duration_seconds(), 0.5 * speech_seconds);
    EXPECT_LT(stopped.duration_seconds(), speech_seconds + 1.5);
    const auto reference = st::split_words(sentence.text);
    const std::size_t e = st::word_errors(reference, st::split_words(stopped.text()));
    errors += e;
    words += reference.size();
    std::printf("said \"%s\", heard \"%s\" (%zu errors, %.2f s kept)\n", sentence.text.c_str(),
                stopped.text().c_str(), e, stopped.duration_seconds());
  }
  ASSERT_GT(words, 0u);
  EXPECT_LE(static_cast<double>(errors) / static_cast<double>(words), SORVANE_RECORDING_MAX_WER);
}

}  // namespace
}  // namespace parlet::testing
