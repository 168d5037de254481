// The application's engine client against the bare generated stub, on one parlet that ParletService started from a
// throw-away install tree (trained test model, real Silero VAD), with held-out espeak-ng speech:
//  1. transcribe of 10 s and 60 s: ParletService::transcribe against one bare Transcribe call;
//  2. 120 s: the service's split into pieces against two bare 60 s calls;
//  3. a stream: from the last chunk (finish) to the final result, the service against a bare TranscribeStream.
// Every figure is the median of the rounds; the ratio is service / bare.
// Run by hand: parlet_service_bench [rounds]
#include "InstallTree.h"
#include "SpokenSentence.h"

#include "src/engine/ParletClient.h"
#include "src/engine/ParletService.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <grpcpp/grpcpp.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace sorvane::engine;
namespace speechtest = sorvane::speechtest;

// Given both to the service, through options.newToken, and to the bare client, so the two sides
// call the same parlet with the same token.
const std::string kToken(64, 'b');

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Works on its own copy, so the caller's order is kept. With an even count it takes the upper
// middle value: of four samples, the third smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Held-out sentences with 1 s pauses until `seconds` are filled.
std::vector<float> speech(double seconds, const std::filesystem::path& work) {
  // Static, so the sentence list is read once, on the first call, and shared by all the cases.
  static const auto sentences =
      speechtest::read_spoken_sentences(std::filesystem::path(SORVANE_SPEECH_MODEL_DIR) / "heldout.tsv");
  std::vector<float> audio;
  // Counts samples at 16 kHz: 10 s needs 160000. The index wraps round, so long audio repeats the
  // sentences.
  for (std::size_t i = 0; audio.size() < static_cast<std::size_t>(seconds * 16000); ++i) {
    const auto s = speechtest::synthesise(sentences[i % sentences.size()], work);
    audio.insert(audio.end(), s.begin(), s.end());
    audio.insert(audio.end(), 16000, 0.0f);
  }
  // The loop usually overshoots, so the tail is cut to the exact length, even in the middle of a
  // word.
  audio.resize(static_cast<std::size_t>(seconds * 16000));
  return audio;
}

// Copies the audio into the request before the clock starts, so the figure covers the blocking
// call alone. A failed call is reported on stderr and its time still returned.
double bare_transcribe(ParletClient& client, const std::vector<float>& audio) {
  stt::v1::TranscribeRequest request;
  setAudioBytes(request.mutable_audio_pcm_f32le(), audio.data(), audio.size());
  request.set_sample_rate(16000);
  // A gRPC client context serves one call only, hence a new one each time.
  auto context = client.newContext();
  stt::v1::TranscribeResponse reply;
  const auto start = Clock::now();
  const grpc::Status status = client.stub().Transcribe(context.get(), request, &reply);
  const double ms = ms_since(start);
  if (!status.ok()) std::fprintf(stderr, "bare Transcribe failed: %s\n", status.error_message().c_str());
  return ms;
}

// The clock spans the whole service call, including whatever it does with the samples before
// sending, so the ratio shows the full overhead the application sees.
double service_transcribe(ParletService& service, const std::vector<float>& audio) {
  const auto start = Clock::now();
  const auto result = QCoro::waitFor(service.transcribe(audio, 16000));
  const double ms = ms_since(start);
  if (!result) std::fprintf(stderr, "service transcribe failed: %s\n", qPrintable(describe(result.error())));
  return ms;
}

// Sends the audio in 100 ms chunks, then measures from the end of the requests to the last reply.
double bare_stream(ParletClient& client, const std::vector<float>& audio) {
  auto context = client.newContext();
  auto call = client.stub().TranscribeStream(context.get());
  // 1600 samples are 100 ms at 16 kHz, so the 8 s case sends 80 chunks; a shorter remainder would
  // go out as a smaller last chunk.
  for (std::size_t at = 0; at < audio.size(); at += 1600) {
    stt::v1::StreamChunkRequest request;
    setAudioBytes(request.mutable_audio_pcm_f32le(), audio.data() + at, std::min<std::size_t>(1600, audio.size() - at));
    // The VAD settings travel with the first chunk only. The 15 here equals the number
    // service_stream() passes to startStreaming(), so keep the two in step.
    if (at == 0) {
      request.mutable_vad_config()->set_threshold(0.4f);
      request.mutable_vad_config()->set_onset_frames(2);
      request.mutable_vad_config()->set_hangover_frames(15);
    }
    call->Write(request);
  }
  // Started once all chunks are written, so sending the audio is not measured, only the wait for
  // what is left.
  const auto start = Clock::now();
  call->WritesDone();
  stt::v1::StreamChunkResponse reply;
  // Each reply overwrites this, so it ends as the time of the last one; with no reply it stays 0.
  double last = 0;
  while (call->Read(&reply)) last = ms_since(start);
  call->Finish();
  return last;
}

// The callback writes to locals of this function by reference, so the function must not return
// before waitForCompletion() is done.
double service_stream(ParletService& service, const std::vector<float>& audio) {
  std::mutex mutex;
  std::condition_variable changed;
  double last = 0;
  Clock::time_point start;
  (void)service.startStreaming(15, sorvane::SttStreamOptions{}, [&](sorvane::EngineStreamEvent) {
    std::lock_guard lock(mutex);
    last = ms_since(start);
  });
  for (std::size_t at = 0; at < audio.size(); at += 1600)
    service.sendAudio(std::vector<float>(audio.begin() + at, audio.begin() + std::min(audio.size(), at + 1600)));
  // Set after the last chunk is handed over and before the finish, the same point at which
  // bare_stream() starts its clock.
  start = Clock::now();
  service.finishStreaming();
  (void)QCoro::waitFor(service.waitForCompletion());
  // Takes the same lock as the callback, so the last time it wrote is what is read.
  std::lock_guard lock(mutex);
  return last;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  sorvane::testkit::InstallTree tree;
  const std::filesystem::path work = tree.root() / "work";
  std::filesystem::create_directories(work);

  ParletServiceOptions options;
  options.bundle = {QString::fromStdString(tree.share().string()), QString::fromStdString(tree.bin().string())};
  options.preferredPort = 0;
  options.runtimeFolder = QString::fromStdString(tree.root().string());
  options.hotWordWeight = [] { return 3.0f; };
  // Replaces the service's token source with the fixed token, which the bare client could not
  // otherwise know.
  options.newToken = [] { return std::optional<std::string>(kToken); };
  ParletService service(options);
  if (const auto started = QCoro::waitFor(service.start()); !started) {
    std::fprintf(stderr, "start failed: %s\n", qPrintable(describe(started.error())));
    return 1;
  }
  // Created after start() has succeeded, because the endpoint to connect to comes from the running
  // service.
  ParletClient bare(service.endpoint(), kToken);

  std::printf("%-34s %10s %10s %7s\n", "case (median of rounds)", "bare ms", "service ms", "ratio");
  for (double seconds : {10.0, 60.0}) {
    // Synthesised once per length, outside the rounds, so both sides transcribe identical samples.
    const auto audio = speech(seconds, work);
    std::vector<double> b, s;
    for (int r = 0; r < rounds; ++r) {
      b.push_back(bare_transcribe(bare, audio));
      s.push_back(service_transcribe(service, audio));
    }
    std::printf("transcribe %3.0f s                    %10.1f %10.1f %7.3f\n", seconds, median(b), median(s),
                median(s) / median(b));
  }
  {
    const auto audio = speech(120.0, work);
    // Cuts at sample 960000 of 1920000, giving two equal halves of 60 s.
    const std::vector<float> first(audio.begin(), audio.begin() + 60 * 16000);
    const std::vector<float> second(audio.begin() + 60 * 16000, audio.end());
    std::vector<double> b, s;
    for (int r = 0; r < rounds; ++r) {
      // The two bare calls run one after the other and their times are added, while the service
      // gets all 120 s in one call and splits it itself.
      b.push_back(bare_transcribe(bare, first) + bare_transcribe(bare, second));
      s.push_back(service_transcribe(service, audio));
    }
    std::printf("transcribe 120 s (two bare 60 s)     %10.1f %10.1f %7.3f\n", median(b), median(s),
                median(s) / median(b));
  }
  {
    const auto audio = speech(8.0, work);
    std::vector<double> b, s;
    for (int r = 0; r < rounds; ++r) {
      b.push_back(bare_stream(bare, audio));
      s.push_back(service_stream(service, audio));
    }
    std::printf("stream 8 s, last chunk to final      %10.1f %10.1f %7.3f\n", median(b), median(s),
                median(s) / median(b));
  }
  service.shutdown();
  return 0;
}
