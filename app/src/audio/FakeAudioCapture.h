#pragma once
// An AudioCapture for tests of its users: no audio system, audio and events come from the test.
//
//   FakeAudioCapture capture;
//   service.useCapture(capture);
//   capture.deliver(std::vector<float>(1600, 0.1f));   // from any thread: the handler runs on that thread
//   capture.failNextStart("No default input device");
//   capture.reportUnexpectedStop();                    // as the real capture does after losing its device
//
// It keeps the real delivery rules: chunks reach the handler only while started, are added to a real pre-roll
// (0.2 s, stamped by a manual clock the test advances), and the handler is called outside the lock, so it may swap
// handlers. stop() removes the handler, empties the pre-roll and zeroes the bands. The two reports are called on
// the thread that calls reportUnexpectedStop()/reportPreparing(); call them on the main thread where the code
// under test expects that.
// Thread-safety: every member may be called from any thread.

#include "src/audio/AudioCapture.h"
#include "src/audio/PreRollBuffer.h"

#include <chrono>
#include <mutex>

namespace sorvane::audio {

class FakeAudioCapture final : public AudioCapture {
 public:
  FakeAudioCapture();

  void warmUp() override;
  quillon::Expected<void, DictationAppError> start() override;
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
  // Awaits beforeBackgroundStart first when the test set one, then start().
  QCoro::Task<quillon::Expected<void, DictationAppError>> startInBackground() override;

  // The test's wait before a background start ends (a gate it opens), to act while the start is pending.
  std::function<QCoro::Task<>()> beforeBackgroundStart;

  // --- driven by the test ---

  // Hands one chunk to the current handler (and the pre-roll) when started; returns whether a handler took it.
  bool deliver(const std::vector<float>& samples);
  // The next start() fails with audioEngineError(message) and leaves isStarted() false.
  void failNextStart(QString message);
  // Capture stops (isStarted() false) and onUnexpectedStop is called, as after a lost device.
  void reportUnexpectedStop();
  void reportPreparing(bool preparing);
  void setBandLevels(BandLevels levels);
  // Moves the clock that stamps the pre-roll; chunks older than 0.5 s at a take are not handed out.
  void advanceClock(std::chrono::milliseconds by);

  // --- observed by the test ---
  int warmUpCount() const;
  int startCount() const;  // successful and failed calls
  int stopCount() const;
  bool hasSampleHandler() const;
  // The device UID that the last start() used.
  std::optional<QString> startedDeviceUID() const;

 private:
  mutable std::mutex mutex_;
  bool isStarted_ = false;
  SampleHandler handler_;
  PreRollBuffer preRoll_;
  BandLevels bands_{};
  std::optional<QString> selectedUID_;
  std::optional<QString> startedUID_;
  std::optional<QString> nextStartError_;
  std::function<void()> onUnexpectedStop_;
  std::function<void(bool)> onPreparingChange_;
  BootClock::time_point now_{};
  int warmUps_ = 0;
  int starts_ = 0;
  int stops_ = 0;
};

}  // namespace sorvane::audio
