// Capture costs on 60 s of 48 kHz mono audio, in the blocks the sound server hands over (10 ms):
// - the processing path (drain in 0.1 s batches, 16 kHz conversion, meter, pre-roll, handler) against bare
//   streaming soxr converting the same audio in the same batches;
// - the ring write against a plain memcpy of the same bytes into a buffer of the ring's size.
#include "audio/AudioCaptureServiceAccess.h"
#include "src/audio/AudioCaptureService.h"
#include "src/audio/InputRing.h"

#include "platform/fake/FakeSoundServer.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/ManualScheduler.h"

#include <benchmark/benchmark.h>
#include <soxr.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using sorvane::audio::AudioCaptureService;
using sorvane::audio::AudioCaptureServiceAccess;
using sorvane::audio::InputRing;

constexpr size_t kRate = 48000;
constexpr size_t kBlock = 480;              // 10 ms
constexpr size_t kBatch = kRate / 10;       // 0.1 s
constexpr size_t kTotal = kRate * 60;       // 60 s

const std::vector<float>& audio() {
  static const std::vector<float> samples = [] {
    std::vector<float> v(kTotal);
    uint32_t x = 1;
    for (size_t i = 0; i < kTotal; ++i) {
      x = x * 1664525u + 1013904223u;
      v[i] = 0.3f * std::sin(0.037f * static_cast<float>(i)) + 0.05f * (static_cast<float>(x >> 8) / 16777216.0f - 0.5f);
    }
    return v;
  }();
  return samples;
}

void BareSoxr(benchmark::State& state) {
  const auto& in = audio();
  std::vector<float> out(kBatch / 3 + 128);
  for (auto _ : state) {
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t s = soxr_create(kRate, 16000, 1, nullptr, &io, &quality, nullptr);
    size_t produced = 0;
    for (size_t at = 0; at < kTotal; at += kBatch) {
      size_t done = 0, got = 0;
      soxr_process(s, in.data() + at, kBatch, &done, out.data(), out.size(), &got);
      produced += got;
    }
    benchmark::DoNotOptimize(produced);
    soxr_delete(s);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BareSoxr)->Unit(benchmark::kMillisecond);

void CapturePath(benchmark::State& state) {
  const auto& in = audio();
  sorvane::platform::FakeAudioDevices devices;
  devices.addSource({1, "mic", "Mic", false, kRate, 1});
  devices.setDefault("mic");
  sorvane::platform::FakeAudioSource source(devices);
  sorvane::platform::ManualScheduler scheduler;
  sorvane::platform::FakeSystemLog log;
  AudioCaptureService capture(source, devices, scheduler, log);
  if (!capture.start()) {
    state.SkipWithError("capture did not start");
    return;
  }
  size_t delivered = 0;
  capture.setOnAudioSamples([&](const std::vector<float>& s) { delivered += s.size(); });
  InputRing ring;
  for (auto _ : state) {
    ring.reset(kRate, 1);
    for (size_t at = 0; at < kTotal; at += kBatch) {
      // The ring write has its own benchmark below; this one starts at the drain.
      state.PauseTiming();
      for (size_t block = 0; block < kBatch; block += kBlock) ring.write(in.data() + at + block, kBlock);
      state.ResumeTiming();
      if (auto batch = ring.drain(0.1)) AudioCaptureServiceAccess::processBatch(capture, *batch);
    }
  }
  benchmark::DoNotOptimize(delivered);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(CapturePath)->Unit(benchmark::kMillisecond);

void RingWrite(benchmark::State& state) {
  const auto& in = audio();
  InputRing ring;
  ring.reset(kRate, 1);
  for (auto _ : state) {
    for (size_t at = 0; at < kTotal; at += kBlock) {
      ring.write(in.data() + at, kBlock);
      if ((at / kBlock) % 512 == 511) ring.discardPending();  // keep room, as the drain does
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal * sizeof(float)));
}
BENCHMARK(RingWrite)->Unit(benchmark::kMicrosecond);

void Memcpy(benchmark::State& state) {
  const auto& in = audio();
  std::vector<float> storage(InputRing::kCapacity);
  for (auto _ : state) {
    size_t slot = 0;
    for (size_t at = 0; at < kTotal; at += kBlock) {
      std::memcpy(storage.data() + slot, in.data() + at, kBlock * sizeof(float));
      slot = (slot + kBlock) % (InputRing::kCapacity - kBlock);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal * sizeof(float)));
}
BENCHMARK(Memcpy)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
