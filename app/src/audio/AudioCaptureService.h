#pragma once
// The microphone: one record stream from one sound-server source, converted to 16 kHz mono float32, metered,
// kept in a short pre-roll and handed to one sample handler (see AudioCapture for the contract).
//
// Stages and threads:
// - the sound server's thread writes each arriving block into an InputRing (its lock only) and bumps an eventfd;
// - the processing thread wakes on the eventfd, drains batches of at least 0.1 s, converts them, feeds the
//   meter, appends to the pre-roll and calls the handler;
// - the Qt main thread runs the device events, the watchdog timers and the two owner callbacks.
//
// Locks, in the only order they nest: control (device and stream state), then the ring's. The control lock is
// never held while the delivery lock (started flag, handler, pre-roll, bands) or the meter lock is taken.
//
// Device changes: a new default source while following the default, or a new rate of the open source, reopens
// the device (and restarts it when it ran); a vanished source or stream, or no audio 4 s after a start, closes
// the device and calls onUnexpectedStop once. A start whose first audio is later than 0.3 s raises the preparing
// signal until the audio comes.

#include "src/audio/AudioCapture.h"
#include "src/audio/InputRing.h"
#include "src/audio/PreRollBuffer.h"
#include "src/audio/SampleConverter.h"
#include "src/audio/SpectrumMeter.h"

#include "platform/AudioDevices.h"
#include "platform/AudioSource.h"
#include "platform/Logger.h"
#include "platform/Scheduler.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>
#include <map>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace sorvane::audio {

class AudioCaptureService final : public AudioCapture {
 public:
  static constexpr int kPreRollCapacity = 3200;
  static constexpr double kMinimumBatchSeconds = 0.1;
  static constexpr std::chrono::milliseconds kLateAudioDelay{300};
  static constexpr std::chrono::milliseconds kNoAudioDelay{4000};

  // Create on the Qt main thread; every reference must outlive the service.
  AudioCaptureService(platform::AudioSource& source, platform::AudioDevices& devices, platform::Scheduler& scheduler,
                      platform::SystemLog& log = platform::SystemLog::standard());
  ~AudioCaptureService() override;

  void warmUp() override;
  quillon::Expected<void, DictationAppError> start() override;
  // start() on the thread pool; the service waits for such starts before it goes.
  QCoro::Task<quillon::Expected<void, DictationAppError>> startInBackground() override;
  // Ends delivery at once; the sound server's pause is asked for and awaited on the thread pool, so the caller
  // never waits for it. A start before the pause has happened keeps the stream flowing instead.
  void stop() override;
  void setSelectedDeviceUID(std::optional<QString> uid) override;
  std::optional<QString> selectedDeviceUID() const override;
  bool isStarted() const override;
  void setOnAudioSamples(SampleHandler handler) override;
  std::vector<float> setSampleHandler(SampleHandler handler, bool includePreRoll) override;
  void clearPreRoll() override;
  BandLevels currentBandLevels() const override;
  void setOnUnexpectedStop(std::function<void()> handler) override;
  void setOnPreparingChange(std::function<void(bool)> handler) override;

 private:
  // Reads the state below and feeds batches for the tests and the benchmark (app/tests/audio).
  friend class AudioCaptureServiceAccess;

  using Error = DictationAppError;

  // The number of stream starts so far, the open device and whether it follows the default source.
  int64_t generation() const;
  std::optional<uint32_t> openedDeviceID() const;
  bool isFollowingDefault() const;
  // Handles one drained batch (processing thread).
  void processBatch(const InputRing::Batch& batch);

  // Control-locked helpers.
  quillon::Expected<int64_t, Error> startLocked(bool& startedNow);
  quillon::Expected<uint32_t, Error> resolveInputDevice();
  quillon::Expected<void, Error> openDevice(uint32_t device);
  void closeDevice();
  quillon::Expected<int64_t, Error> startUnit();
  // Pauses the stream when a stop asked for it and no start came since (thread pool).
  void corkIfStillStopped();
  // Runs work on the thread pool; the destructor waits for it.
  template <typename Work>
  auto runInBackground(Work work);
  QString deviceLabel(uint32_t device);
  // Every resolution writes the name it found for its index, so the label of an opened device is its own.
  void rememberName(const platform::AudioSourceInfo& source);

  // Processing thread.
  void processingLoop();
  void drainInput();

  // Main thread.
  void onMain(std::function<void()> work);
  void scheduleFirstAudioChecks(int64_t generation);
  bool isAwaitingFirstAudio(int64_t generation);
  void firstAudioArrived(int64_t generation);
  void endPreparing();
  void defaultInputDidChange();
  void deviceAliveDidChange(uint32_t device);
  void sampleRateDidChange(uint32_t device);
  void reopenDevice(uint32_t device, const QString& reason);
  void handOverToRecovery(const QString& reason);

  platform::AudioSource& source_;
  platform::AudioDevices& devices_;
  platform::Scheduler& scheduler_;
  platform::Logger logger_;
  QObject mainContext_;  // lives on the main thread; queued work runs in its context

  // Starts and pauses running on the thread pool, which the destructor waits for.
  std::mutex backgroundMutex_;
  std::condition_variable backgroundDone_;
  int backgroundJobs_ = 0;

  // Guarded by controlMutex_.
  mutable std::mutex controlMutex_;
  std::mutex nameMutex_;  // guards knownNames_
  std::map<uint32_t, QString> knownNames_;
  std::optional<uint32_t> openedDeviceID_;
  double openedSampleRate_ = 0;
  bool isFollowingDefault_ = false;
  bool isUnitRunning_ = false;  // started by the owner and not stopped since
  bool isCorkPending_ = false;  // stopped by the owner, the stream still flowing until the pause lands
  int64_t generation_ = 0;
  std::optional<QString> selectedDeviceUID_;

  InputRing ring_;
  int eventFd_ = -1;
  std::atomic<bool> quitting_{false};
  std::thread processingThread_;

  // Processing thread only.
  SampleConverter converter_;
  long audioBufferCallCount_ = 0;

  // Guarded by callbackMutex_.
  mutable std::mutex callbackMutex_;
  bool isStarted_ = false;
  int64_t stoppedGeneration_ = 0;  // the newest start that was stopped: its batches are no longer delivered
  SampleHandler onAudioSamples_;
  PreRollBuffer preRoll_{kPreRollCapacity};
  BandLevels currentBandLevels_{};

  // Guarded by fftMutex_.
  std::mutex fftMutex_;
  SpectrumMeter meter_;

  // Guarded by ownerMutex_; called on the main thread.
  mutable std::mutex ownerMutex_;
  std::function<void()> onUnexpectedStop_;
  std::function<void(bool)> onPreparingChange_;

  // Main thread only.
  bool isPreparing_ = false;
  int64_t lastAudioGeneration_ = 0;
  std::vector<std::unique_ptr<platform::Timer>> watchdogs_;
};

}  // namespace sorvane::audio
