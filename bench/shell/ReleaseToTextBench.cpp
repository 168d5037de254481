// Key release to text in the window, against the engine's own time for the same audio.
//
// Sorvane runs from an install tree on a private desktop (testkit/DesktopDictation.h): for each trial Right Ctrl is
// held, a held-out sentence of about 3 s plays into the microphone in real time, the key is released, and the time
// from the release to the first change of the target window's text is taken. After each trial a second parlet of
// the same install tree transcribes the same audio (the sentence with the silence the microphone heard before it)
// five times through the engine link and five times through bare grpc++ calls to that same engine, in pairs whose
// first call alternates; a bare call is one request per piece the engine link cuts the audio into (a recording over
// 60 s takes two). Prints the medians and
//   engine link - bare calls                                  (goal: at most 2 ms)
//   (release-to-text - designed delays) / engine link         (goal: at most 1.2, plus 10 ms)
// The designed delays depend on the delivery: 0.15 s release delay and 0.1 s delivery delay, plus 0.05 s for a
// paste (0.30 s in all; typing 0.25 s).
// With a length of 72, the recording is held-out sentences one after another (0.4 s apart), padded with silence to
// 72 s: the long case, whose audio the engine link sends in two pieces.
//
//   shell_release_to_text_bench [trials, default 5] [paste|type, default paste] [3|72 seconds, default 3]

#include "DesktopDictation.h"
#include "TargetWindowClient.h"

#include "src/engine/AudioPieces.h"
#include "src/engine/ParletService.h"
#include "src/engine/SttMessages.h"

#include <grpcpp/grpcpp.h>

#include <QCoreApplication>

#include <QCoro/QCoroTask>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Pairs of an engine-link and a bare call after each dictation.
constexpr int kCallPairsPerTrial = 5;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The median of each stage over the dictations' stage lines in Sorvane's log ("name value" pairs after the colon,
// in milliseconds after the key release).
void printStageMedians(const std::string& log) {
  const std::string marker = "Dictation stages (ms after the key release): ";
  std::vector<std::string> names;
  std::map<std::string, std::vector<double>> values;
  std::vector<double> engineWork;
  int lines = 0;
  for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
    const size_t begin = at + marker.size();
    const std::string line = log.substr(begin, log.find('\n', begin) - begin);
    ++lines;
    const size_t engine = line.find("; engine work ");
    if (engine != std::string::npos) engineWork.push_back(std::atof(line.c_str() + engine + 14));
    size_t from = 0;
    while (from < engine) {
      const size_t end = std::min(line.find(", ", from), engine);
      const std::string part = line.substr(from, end - from);
      const size_t space = part.rfind(' ');
      const std::string name = part.substr(0, space);
      if (part.substr(space + 1) != "-") {
        if (!values.count(name)) names.push_back(name);
        values[name].push_back(std::atof(part.c_str() + space + 1));
      }
      from = end + 2;
    }
  }
  std::printf("stage medians over %d dictations (ms after the key release):\n", lines);
  double previous = 0;
  for (const std::string& name : names) {
    const double m = median(values[name]);
    std::printf("  %-18s %7.1f  (+%.1f)\n", name.c_str(), m, m - previous);
    previous = m;
  }
  if (!engineWork.empty()) std::printf("  engine's own work  %7.1f\n", median(engineWork));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const bool typed = argc > 2 && std::string(argv[2]) == "type";
  const double designedDelays = typed ? 0.25 : 0.30;
  using namespace sorvane;

  testkit::DesktopDictation desktop(
      {{"settings.inputMethod", "string", typed ? QStringLiteral("directInput") : QStringLiteral("paste")}});
  const bool isLong = argc > 3 && std::atoi(argv[3]) >= 60;
  std::vector<float> audio;
  std::string spoken;
  if (!isLong) {
    // The held-out sentence whose audio is nearest to 3 s.
    for (size_t i = 0; i < 40; ++i) {
      auto samples = speechtest::synthesise(desktop.sentences.at(i), desktop.tree.root());
      if (audio.empty() || std::abs(static_cast<double>(samples.size()) - 48000.0) <
                               std::abs(static_cast<double>(audio.size()) - 48000.0)) {
        audio = std::move(samples);
        spoken = desktop.sentences.at(i).text;
      }
    }
  } else {
    const size_t length = 72 * 16000, gap = 16000 * 2 / 5;
    int count = 0;
    for (size_t i = 0; i < desktop.sentences.size(); ++i) {
      auto samples = speechtest::synthesise(desktop.sentences.at(i), desktop.tree.root());
      if (audio.size() + gap + samples.size() > length) break;
      if (!audio.empty()) audio.resize(audio.size() + gap, 0.0f);
      audio.insert(audio.end(), samples.begin(), samples.end());
      ++count;
    }
    audio.resize(length, 0.0f);
    spoken = std::to_string(count) + " held-out sentences";
  }
  const double lead = 0.3;
  const auto frames = testkit::pipeFrames(audio, lead);
  std::printf("recording of %.2f s: \"%s\"\n", static_cast<double>(audio.size()) / 16000.0, spoken.c_str());

  if (!desktop.start()) {
    std::fprintf(stderr, "Sorvane did not become ready:\n%s\n", desktop.log().c_str());
    return 1;
  }
  // A second engine from the same install tree and with the same settings, called directly; one untimed call warms
  // it up.
  engine::ParletServiceOptions options;
  options.bundle = {QString::fromStdString(desktop.tree.share().string()),
                    QString::fromStdString(desktop.tree.bin().string())};
  options.preferredPort = 0;
  options.runtimeFolder = QString::fromStdString((desktop.tree.root() / "bench-runtime").string());
  std::filesystem::create_directories(desktop.tree.root() / "bench-runtime");
  const std::string token = "release-to-text-bench";
  options.newToken = [token] { return std::optional<std::string>(token); };
  engine::ParletService parlet(options);
  if (!QCoro::waitFor(parlet.start())) {
    std::fprintf(stderr, "parlet did not start\n");
    return 1;
  }
  // The engine settings Sorvane pushes at launch (no custom words: greedy decoding).
  if (!QCoro::waitFor(parlet.applyGlossary({}))) {
    std::fprintf(stderr, "parlet took no settings\n");
    return 1;
  }
  engine::AudioSamples buffer(static_cast<size_t>(lead * 16000), 0.0f);
  buffer.insert(buffer.end(), audio.begin(), audio.end());
  auto transcribe = [&] {
    const auto start = Clock::now();
    const auto result = QCoro::waitFor(parlet.transcribe(buffer, 16000));
    if (!result) {
      std::fprintf(stderr, "transcription failed: %s\n", engine::describe(result.error()).toStdString().c_str());
      std::exit(1);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  transcribe();

  // The same request as the engine link's, made bare on the calling thread.
  grpc::ChannelArguments arguments;
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  arguments.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  auto stub = stt::v1::SttEngine::NewStub(grpc::CreateCustomChannel(
      parlet.endpoint().channelTarget().toStdString(), grpc::InsecureChannelCredentials(), arguments));
  const std::vector<engine::AudioPiece> pieces = engine::splitIntoPieces(buffer);
  std::printf("the engine link sends it in %zu piece(s)\n", pieces.size());
  auto bare = [&] {
    const auto start = Clock::now();
    for (const engine::AudioPiece& piece : pieces) {
      stt::v1::TranscribeRequest request;
      request.set_audio_pcm_f32le(reinterpret_cast<const char*>(buffer.data() + piece.begin),
                                  (piece.end - piece.begin) * sizeof(float));
      request.set_sample_rate(16000);
      grpc::ClientContext context;
      context.AddMetadata("authorization", "Bearer " + token);
      stt::v1::TranscribeResponse reply;
      const grpc::Status status = stub->Transcribe(&context, request, &reply);
      if (!status.ok()) {
        std::fprintf(stderr, "bare transcription failed: %s\n", status.error_message().c_str());
        std::exit(1);
      }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  };
  bare();

  // Trials alternate between a dictation and a direct call, so that both meet the same machine load.
  std::vector<double> releaseToText, direct, bareCalls;
  testkit::TargetWindowClient target(desktop.x, testkit::TargetWindowClient::Options());  // focus in the text area
  auto area = [&] { return target.state().value("area").toString(); };
  for (int t = 0; t < trials; ++t) {
    const QString before = area();
    desktop.x.run("xdotool keydown Control_R");
    std::this_thread::sleep_for(300ms);
    testkit::playInRealTime(desktop.mic.fifo, frames);
    const auto released = Clock::now();
    desktop.x.run("xdotool keyup Control_R");
    if (!target.waitFor([&](const QJsonObject& s) { return s.value("area").toString() != before; }, {}, 60s)) {
      std::fprintf(stderr, "no text after trial %d:\n%s\n", t, desktop.log().c_str());
      return 1;
    }
    releaseToText.push_back(std::chrono::duration<double>(Clock::now() - released).count());
    // The paste is one change; let it settle before the next hold.
    std::this_thread::sleep_for(500ms);
    // Several pairs per trial, which of the two goes first alternating: one call each is too few to see a
    // difference of 2 ms in the medians, and the first call after the dictation meets an engine that sat idle.
    for (int pair = 0; pair < kCallPairsPerTrial; ++pair) {
      if (pair % 2 == 0) {
        direct.push_back(transcribe());
        bareCalls.push_back(bare());
      } else {
        bareCalls.push_back(bare());
        direct.push_back(transcribe());
      }
    }
    std::printf("trial %d: release to text %.3f s, engine link %.3f s, bare call %.3f s\n", t, releaseToText.back(),
                direct.back(), bareCalls.back());
  }
  parlet.shutdown();
  const std::string log = desktop.log();
  desktop.terminate();

  const double rtt = median(releaseToText), base = median(direct), plain = median(bareCalls);
  std::printf("release to text (%s, %.0f s): median %.3f s over %d trials\n", typed ? "typed" : "paste",
              static_cast<double>(audio.size()) / 16000.0, rtt, trials);
  std::printf("engine link transcription: median %.3f s; bare grpc++ calls: median %.3f s (%zu each)\n", base, plain,
              direct.size());
  std::printf("engine link - bare calls = %.1f ms (goal <= 2 ms)\n", (base - plain) * 1000);
  std::printf("(release to text - %.2f s) = %.3f s against 1.2 x engine link + 10 ms = %.3f s (ratio %.2f)\n",
              designedDelays, rtt - designedDelays, 1.2 * base + 0.010, (rtt - designedDelays) / base);
  printStageMedians(log);
  return 0;
}
