#pragma once
// The microphone as the rest of the application sees it: 16 kHz mono float32 audio delivered to one sample
// handler, a short pre-roll of the newest audio, three meter bands, and two upward reports.
//
//   capture.setSelectedDeviceUID(uid);            // none follows the default input
//   capture.setOnAudioSamples([&](const std::vector<float>& chunk) { buffer.append(chunk); });
//   if (auto started = capture.start(); !started) show(started.error().errorDescription());
//   ...
//   capture.stop();                               // removes the handler and empties the pre-roll
//
// Audio: every chunk is a plain array of float32 samples, mono, 16,000 Hz, without header or time stamp; its length
// is whatever the conversion produced for one batch (about 0.1 s or more). Chunks reach the handler in capture
// order, one at a time, on the capture's processing thread, never on the caller's thread and never under a lock
// of the capture: the handler may itself call setOnAudioSamples(), setSampleHandler() or clearPreRoll().
//
// Threads:
// - start(), stop() and warmUp() may be called from any thread except from within a sample handler.
// - startInBackground() is awaited on the main thread: it is start() without holding the main thread while the
//   sound server answers.
// - The delivery-state members (isStarted, setOnAudioSamples, setSampleHandler, clearPreRoll, currentBandLevels)
//   may be called from any thread; each is one short locked section.
// - onUnexpectedStop and onPreparingChange are called on the Qt main thread only; set them before start().
// Errors: start() returns DictationAppError::audioEngineError with the reason; nothing else reports errors.

#include "src/core/Types.h"

#include "common/Expected.h"

#include <QCoro/QCoroTask>

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace sorvane::audio {

// Receives one chunk of 16 kHz mono float32 samples.
using SampleHandler = std::function<void(const std::vector<float>& samples)>;

// The three smoothed meter bands (low, middle, high), each from 0 to 1.
using BandLevels = std::array<float, 3>;

class AudioCapture {
 public:
  virtual ~AudioCapture() = default;

  // Prepares the audio system connection once at launch so that the first start is quick. Logs its outcome and
  // never fails.
  virtual void warmUp() = 0;

  // Opens the device (the selected one, else the default input) and starts capturing. Also valid while capture
  // runs: on the same device it only resets the meters. On success isStarted() is true.
  virtual quillon::Expected<void, DictationAppError> start() = 0;

  // start() with the same outcome, whose waits on the sound server do not hold the awaiting thread: its event loop
  // runs meanwhile. By default start() itself, done before the first await returns.
  virtual QCoro::Task<quillon::Expected<void, DictationAppError>> startInBackground() { co_return start(); }

  // Stops capturing: isStarted() becomes false, the sample handler is removed, the pre-roll emptied and the meter
  // bands zeroed. The device stays open for a quick restart. Never fails; valid when nothing runs.
  virtual void stop() = 0;

  // The device to open at the next start(), by UID (a PulseAudio source name); none follows the default input.
  virtual void setSelectedDeviceUID(std::optional<QString> uid) = 0;
  virtual std::optional<QString> selectedDeviceUID() const = 0;

  // Capture is started from the owner's point of view.
  virtual bool isStarted() const = 0;

  // Replaces the sample handler (none removes it; capture then only fills its pre-roll).
  virtual void setOnAudioSamples(SampleHandler handler) = 0;

  // Replaces the sample handler and, when includePreRoll is true, takes the pre-roll in the same step: the newest
  // samples (up to 0.2 s) captured before the swap, or nothing when the newest of them is more than 0.5 s old.
  // Every chunk is either in the returned pre-roll, or went to the previous handler, or goes to the new one; put
  // the returned samples in front of the new handler's chunks. With includePreRoll false the pre-roll is left
  // untouched and the result is empty.
  virtual std::vector<float> setSampleHandler(SampleHandler handler, bool includePreRoll) = 0;

  // Empties the pre-roll.
  virtual void clearPreRoll() = 0;

  // The meter bands; zeros while nothing was measured since the last start or stop.
  virtual BandLevels currentBandLevels() const = 0;

  // Called once when capture lost its device or got no audio and has handed over: capture is then stopped
  // (isStarted() false) and the owner decides whether to start again.
  virtual void setOnUnexpectedStop(std::function<void()> handler) = 0;

  // Called with true when the first audio after a start is late (0.3 s), and with false when it arrives, at stop()
  // and at a hand-over.
  virtual void setOnPreparingChange(std::function<void(bool preparing)> handler) = 0;
};

}  // namespace sorvane::audio
