// The local engine's life on one parlet that ParletService starts from a throw-away install tree (trained test
// model, real Silero VAD), with held-out espeak-ng speech:
//  1. recovery: a cold start() to the first successful transcription, against SIGKILL of the running engine to the
//     first successful transcription by the relaunched one (the call made at once, which waits for the relaunch);
//  2. memory: the engine's resident set after start, then after each of `long` dictations of 72 s.
// Run by hand: engine_life_bench [rounds] [long]
#include "InstallTree.h"
#include "SpokenSentence.h"

#include "src/engine/ParletService.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace sorvane::engine;
namespace speechtest = sorvane::speechtest;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Held-out sentences with 0.4 s pauses until `seconds` are filled.
std::vector<float> speech(double seconds, const std::filesystem::path& work) {
  static const auto sentences =
      speechtest::read_spoken_sentences(std::filesystem::path(SORVANE_SPEECH_MODEL_DIR) / "heldout.tsv");
  std::vector<float> audio;
  for (std::size_t i = 0; audio.size() < static_cast<std::size_t>(seconds * 16000); ++i) {
    const auto s = speechtest::synthesise(sentences[i % sentences.size()], work);
    audio.insert(audio.end(), s.begin(), s.end());
    audio.insert(audio.end(), 6400, 0.0f);
  }
  audio.resize(static_cast<std::size_t>(seconds * 16000));
  return audio;
}

// The process's resident set in MB, from /proc.
double rss_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  return 0;
}

bool transcribed(ParletService& service, const std::vector<float>& audio) {
  const auto result = QCoro::waitFor(service.transcribe(audio, 16000));
  if (!result) std::fprintf(stderr, "transcribe failed: %s\n", qPrintable(describe(result.error())));
  return result && result->has_value();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const int longCalls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  sorvane::testkit::InstallTree tree;
  const std::filesystem::path work = tree.root() / "work";
  std::filesystem::create_directories(work);

  ParletServiceOptions options;
  options.bundle = {QString::fromStdString(tree.share().string()), QString::fromStdString(tree.bin().string())};
  options.preferredPort = 0;
  options.runtimeFolder = QString::fromStdString(tree.root().string());
  options.hotWordWeight = [] { return 3.0f; };
  ParletService service(options);
  const std::vector<float> sentence = speech(3, work);

  std::vector<double> cold, relaunched;
  for (int round = 0; round < rounds; ++round) {
    service.shutdown();
    auto start = Clock::now();
    if (!QCoro::waitFor(service.start()) || !QCoro::waitFor(service.applyGlossary({})) ||
        !transcribed(service, sentence))
      return 1;
    cold.push_back(ms_since(start));
    start = Clock::now();
    ::kill(service.enginePid(), SIGKILL);
    if (!transcribed(service, sentence)) return 1;
    relaunched.push_back(ms_since(start));
  }
  std::printf("cold start to first transcription: %.0f ms (median of %d)\n", median(cold), rounds);
  std::printf("SIGKILL to first transcription by the relaunched engine: %.0f ms (median of %d), ratio %.2f\n",
              median(relaunched), rounds, median(relaunched) / median(cold));

  const std::vector<float> dictation = speech(72, work);
  const pid_t pid = service.enginePid();
  std::printf("engine RSS after start: %.1f MB\n", rss_mb(pid));
  for (int i = 1; i <= longCalls; ++i) {
    if (!transcribed(service, dictation)) return 1;
    std::printf("engine RSS after %d dictations of 72 s: %.1f MB\n", i, rss_mb(pid));
  }
  service.shutdown();
  return 0;
}
