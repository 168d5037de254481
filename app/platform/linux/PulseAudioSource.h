#pragma once
// AudioSource over a PulseAudio record stream: float32le, one channel, at the source's own rate, started corked
// and never moved to another source by the server (so a removed source ends the stream instead of silently
// switching microphones). Start and stop are uncork and cork, each awaited.

#include "platform/AudioSource.h"
#include "platform/linux/PulseContext.h"

#include <memory>
#include <mutex>
#include <optional>

namespace sorvane::platform {

class PulseAudioSource final : public AudioSource {
  Q_OBJECT

 public:
  explicit PulseAudioSource(std::shared_ptr<PulseContext> pulse, QObject* parent = nullptr);
  ~PulseAudioSource() override;

  void setSampleSink(SampleSink sink) override;
  quillon::Expected<OpenedAudioSource, SoundServerError> open(uint32_t index) override;
  void close() override;
  bool isOpen() const override;
  quillon::Expected<void, SoundServerError> start() override;
  quillon::Expected<void, SoundServerError> stop() override;

 private:
  void closeLocked();
  quillon::Expected<void, SoundServerError> corkLocked(PulseContext::Locked& lock, bool cork);
  void reportGoneLocked();
  void onEvent(pa_context* c, pa_subscription_event_type_t event, uint32_t index);
  static void onRead(pa_stream* s, size_t bytes, void* self);
  static void onStreamState(pa_stream* s, void* self);

  std::shared_ptr<PulseContext> pulse_;
  int listener_ = 0;
  // The members below are guarded by the loop's lock.
  SampleSink sink_;
  pa_stream* stream_ = nullptr;
  std::optional<uint32_t> openIndex_;
  uint32_t openedRate_ = 0;
  bool goneReported_ = false;
  pa_operation* rateQuery_ = nullptr;
};

}  // namespace sorvane::platform
