// Engine-side capture costs:
//   BM_Downmix48kStereoTo16kMono  samples per second through the I/O-thread conversion and the resampler, for
//                                  48 kHz stereo s16 input in 10 ms device buffers (one core);
//   BM_SoxSameConversion           sox converting the same audio in one run (for comparison);
//   BM_StopLatency                 from the last block of a recording to the Stop answer (drain, flush, reply).
#include "audio/recorder/Capture.h"
#include "audio/recorder/InputConversion.h"
#include "audio/resampler/AudioResampler.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace parlet::audio;

std::vector<int16_t> stereo48k(double seconds) {
  const size_t frames = static_cast<size_t>(48000 * seconds);
  std::vector<int16_t> out(frames * 2);
  for (size_t i = 0; i < frames; ++i) {
    double t = double(i) / 48000;
    out[2 * i] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 440 * t));
    out[2 * i + 1] = static_cast<int16_t>(8000 * std::sin(2 * std::numbers::pi * 660 * t));
  }
  return out;
}

void BM_Downmix48kStereoTo16kMono(benchmark::State& state) {
  const auto input = stereo48k(10.0);
  const size_t buffer = 480 * 2;  // 10 ms of stereo
  std::string error;
  auto resampler = resampler::AudioResampler::create(48000, &error);
  std::vector<float> mono;
  size_t produced = 0;
  for (auto _ : state) {
    for (size_t at = 0; at + buffer <= input.size(); at += buffer) {
      recorder::to_mono(recorder::SampleFormat::I16, input.data() + at, buffer, 2, mono);
      resampler->push(mono, [&](std::span<const float> s) { produced += s.size(); });
    }
    resampler->flush([&](std::span<const float> s) { produced += s.size(); });
  }
  benchmark::DoNotOptimize(produced);
  // Input frames (one per 48 kHz stereo sample pair) per second.
  state.SetItemsProcessed(state.iterations() * int64_t(input.size() / 2));
  state.counters["realtime_x"] =
      benchmark::Counter(double(state.iterations()) * 10.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Downmix48kStereoTo16kMono)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SoxSameConversion(benchmark::State& state) {
  const auto input = stereo48k(10.0);
  const std::string in = "/tmp/parlet-bench-48k.raw", out = "/tmp/parlet-bench-16k.raw";
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(input.data()), input.size() * 2);
  const std::string cmd = "sox -t raw -r 48000 -c 2 -e signed -b 16 " + in + " -t raw -r 16000 -c 1 -e float -b 32 " +
                          out + " 2>/dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("sox failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * int64_t(input.size() / 2));
  state.counters["realtime_x"] =
      benchmark::Counter(double(state.iterations()) * 10.0, benchmark::Counter::kIsRate);
  std::remove(in.c_str());
  std::remove(out.c_str());
}
BENCHMARK(BM_SoxSameConversion)->Unit(benchmark::kMillisecond)->UseRealTime();

// The time StopRecording waits for the capture thread: from the moment the last speech block has been handed to
// the loop until the recording comes back. 48 kHz input, so the drain includes the resampler's flush.
void BM_StopLatency(benchmark::State& state) {
  const auto input = stereo48k(2.0);
  std::vector<float> mono;
  recorder::to_mono(recorder::SampleFormat::I16, input.data(), input.size(), 2, mono);
  for (auto _ : state) {
    state.PauseTiming();
    std::string error;
    auto loop = std::make_unique<recorder::CaptureLoop>(resampler::AudioResampler::create(48000, &error), nullptr);
    auto [stx, srx] = recorder::make_channel<recorder::Block>();
    auto [ctx, crx] = recorder::make_channel<recorder::CaptureCommand>();
    std::thread thread([&, srx = std::move(srx), crx = std::move(crx)]() mutable { loop->run(srx, crx); });
    ctx.send(recorder::CaptureCommand::start());
    for (size_t at = 0; at + 480 <= mono.size(); at += 480)
      stx.send(recorder::Block(mono.begin() + at, mono.begin() + at + 480));
    state.ResumeTiming();
    auto audio = recorder::request_stop(ctx);
    state.PauseTiming();
    benchmark::DoNotOptimize(audio);
    ctx.send(recorder::CaptureCommand::shutdown());
    thread.join();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StopLatency)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
