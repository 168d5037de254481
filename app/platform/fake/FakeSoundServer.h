#pragma once
// A sound server for tests: FakeAudioDevices holds the sources and the default, FakeAudioSource opens them and
// lets the test push samples as the server's thread would. Events are emitted on the thread of the call that
// causes them (the test's), like the real ones from the server's thread.
//
//   FakeAudioDevices devices;
//   devices.addSource({7, "mic", "USB Mic", false, 48000, 1});
//   devices.setDefault("mic");
//   FakeAudioSource source(devices);
//   ...
//   source.push(std::vector<float>(4800, 0.1f));   // reaches the sample sink only while started
//   devices.removeSource(7);                       // sourceGone(7) when it is the open one
//
// Thread-safety: every member may be called from any thread.

#include "platform/AudioDevices.h"
#include "platform/AudioSource.h"

#include <deque>
#include <mutex>
#include <thread>

namespace sorvane::platform {

class FakeAudioSource;

class FakeAudioDevices final : public AudioDevices {
  Q_OBJECT

 public:
  using AudioDevices::AudioDevices;

  quillon::Expected<std::vector<AudioSourceInfo>, SoundServerError> sources() override;
  quillon::Expected<std::optional<QString>, SoundServerError> defaultSourceName() override;

  void addSource(AudioSourceInfo source);
  void removeSource(uint32_t index);
  void setRate(uint32_t index, uint32_t rate);
  // Emits defaultSourceChanged() when the name is another one.
  void setDefault(std::optional<QString> name);
  // While set, both queries fail with this error.
  void failQueries(std::optional<SoundServerError> error);

  std::optional<AudioSourceInfo> find(uint32_t index) const;
  void attach(FakeAudioSource* source);
  // Round trips asked of the server so far (sources() and defaultSourceName()).
  int queryCount() const;

 private:
  mutable std::mutex mutex_;
  int queries_ = 0;
  std::vector<AudioSourceInfo> sources_;
  std::optional<QString> default_;
  std::optional<SoundServerError> failure_;
  FakeAudioSource* attached_ = nullptr;
};

class FakeAudioSource final : public AudioSource {
  Q_OBJECT

 public:
  explicit FakeAudioSource(FakeAudioDevices& devices, QObject* parent = nullptr);
  ~FakeAudioSource() override;

  void setSampleSink(SampleSink sink) override;
  quillon::Expected<OpenedAudioSource, SoundServerError> open(uint32_t index) override;
  void close() override;
  bool isOpen() const override;
  quillon::Expected<void, SoundServerError> start() override;
  quillon::Expected<void, SoundServerError> stop() override;

  // --- driven by the test ---
  // Hands samples to the sink when the stream is open and started; returns whether it did.
  bool push(const std::vector<float>& samples);
  // The next open()/start() calls fail with these errors, one per call, oldest first.
  void failNextOpen(SoundServerError error);
  void failNextStart(SoundServerError error);
  // The open stream failed (the connection was lost).
  void failStream();

  // --- observed by the test ---
  std::optional<uint32_t> openIndex() const;
  bool isRunning() const;
  int openCount() const;
  int startCount() const;
  // The thread of the last start() (a stream start waits on the server).
  std::thread::id startThread() const;
  // Pauses asked of the server so far, and the thread of the last one.
  int stopCount() const;
  std::thread::id stopThread() const;

  // Called by FakeAudioDevices.
  void sourceRemoved(uint32_t index);
  void rateChanged(uint32_t index, uint32_t rate);

 private:
  FakeAudioDevices& devices_;
  mutable std::mutex mutex_;
  SampleSink sink_;
  std::optional<uint32_t> open_;
  uint32_t openedRate_ = 0;
  bool running_ = false;
  std::deque<SoundServerError> openFailures_, startFailures_;
  int opens_ = 0;
  int starts_ = 0;
  int stops_ = 0;
  std::thread::id startThread_;
  std::thread::id stopThread_;
};

}  // namespace sorvane::platform
