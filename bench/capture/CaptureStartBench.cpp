// Capture start on the calling (main) thread against a private PulseAudio daemon with a healthy server: each round
// switches between two pipe sources, so every start resolves the device, opens a stream and starts it, as the first
// start of a dictation does. Beside it, the same start as a dictation makes it (startInBackground), timed only for
// the part that holds the calling thread: until the coroutine hands the waits to the pool and returns. And one
// source-list round trip alone (the one a start no longer makes for its log label).
#include "src/audio/AudioCaptureService.h"

#include "PulseDaemon.h"
#include "platform/QtScheduler.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseAudioSource.h"
#include "platform/linux/PulseContext.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Server {
  sorvane::testkit::PulseDaemon daemon;
  std::shared_ptr<sorvane::platform::PulseContext> pulse = sorvane::platform::PulseContext::create("capture-bench");
  Server() {
    daemon.add_pipe_source("benchA", "Bench A", 48000, 1);
    daemon.add_pipe_source("benchB", "Bench B", 48000, 1);
    daemon.set_default_source("benchA");
  }
};

Server& server() {
  static Server s;
  return s;
}

// A capture over the daemon whose next start is on the other of the two sources.
struct SwitchingCapture {
  sorvane::platform::PulseAudioDevices devices{server().pulse};
  sorvane::platform::PulseAudioSource source{server().pulse};
  sorvane::platform::QtScheduler scheduler;
  sorvane::platform::FakeSystemLog log;
  sorvane::audio::AudioCaptureService capture{source, devices, scheduler, log};
  bool second = false;

  sorvane::audio::AudioCaptureService& next() {
    capture.setSelectedDeviceUID(QString::fromLatin1(second ? "benchB" : "benchA"));
    second = !second;
    return capture;
  }
};

void CaptureStart(benchmark::State& state) {
  SwitchingCapture bench;
  for (auto _ : state) {
    if (!bench.next().start()) state.SkipWithError("start failed");
    state.PauseTiming();
    bench.capture.stop();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(CaptureStart)->Unit(benchmark::kMillisecond);

void CaptureStartMainThreadPart(benchmark::State& state) {
  SwitchingCapture bench;
  for (auto _ : state) {
    auto starting = bench.next().startInBackground();  // returns at its first wait
    state.PauseTiming();
    if (!QCoro::waitFor(std::move(starting))) state.SkipWithError("start failed");
    bench.capture.stop();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
}
BENCHMARK(CaptureStartMainThreadPart)->Unit(benchmark::kMillisecond);

void SourceListRoundTrip(benchmark::State& state) {
  sorvane::platform::PulseAudioDevices devices(server().pulse);
  for (auto _ : state) benchmark::DoNotOptimize(devices.sources());
}
BENCHMARK(SourceListRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
