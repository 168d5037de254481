#pragma once
// One record stream from one source of the sound server, in the source's own rate as mono float32.
//
//   source.setSampleSink([&](const float* s, size_t n) { ring.write(s, n); });   // before open()
//   auto opened = source.open(index);        // corked: nothing flows yet
//   source.start();                          // returns once samples flow
//   source.stop();                           // returns once they stopped; the stream stays open
//   source.close();
//
// The sample sink runs on the sound server's thread for every block that arrives; it must not block beyond a
// short lock. The open source's events are signals, emitted on that thread (connect with Qt::QueuedConnection);
// each carries the index of the source that was open when it happened.
// Thread-safety: open/close/start/stop are for one controlling thread at a time, never the sound server's; they
// wait, bounded, for the server.

#include "platform/SoundServerError.h"

#include "common/Expected.h"

#include <QObject>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

namespace sorvane::platform {

struct OpenedAudioSource {
  uint32_t index = 0;
  double sampleRate = 0;  // rate of the delivered samples (the source's own)
  int sourceChannels = 0;  // channels of the source; the stream mixes them down to one
};

class AudioSource : public QObject {
  Q_OBJECT

 public:
  using SampleSink = std::function<void(const float* samples, size_t count)>;

  using QObject::QObject;
  ~AudioSource() override = default;

  virtual void setSampleSink(SampleSink sink) = 0;

  // Closes any open stream, then opens a corked mono float32 stream on the source at its own rate. The stream is
  // never moved to another source by the server: when the source goes, sourceGone() follows.
  virtual quillon::Expected<OpenedAudioSource, SoundServerError> open(uint32_t index) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;

  virtual quillon::Expected<void, SoundServerError> start() = 0;
  virtual quillon::Expected<void, SoundServerError> stop() = 0;

 signals:
  // The open source was removed, its stream failed or the connection to the server was lost.
  void sourceGone(uint32_t index);
  // The open source now runs at another rate than the stream was opened with.
  void sampleRateChanged(uint32_t index);
};

}  // namespace sorvane::platform
