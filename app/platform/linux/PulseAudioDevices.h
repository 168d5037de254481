#pragma once
// AudioDevices over PulseAudio: sources from the source list, the default from the server information. A server
// change is reported only when the default source's name is another one than before.

#include "platform/AudioDevices.h"
#include "platform/linux/PulseContext.h"

#include <memory>

namespace sorvane::platform {

class PulseAudioDevices final : public AudioDevices {
  Q_OBJECT

 public:
  explicit PulseAudioDevices(std::shared_ptr<PulseContext> pulse, QObject* parent = nullptr);
  ~PulseAudioDevices() override;

  quillon::Expected<std::vector<AudioSourceInfo>, SoundServerError> sources() override;
  quillon::Expected<std::optional<QString>, SoundServerError> defaultSourceName() override;

 private:
  void onEvent(pa_context* c, pa_subscription_event_type_t event);
  void onReconnected(pa_context* c);

  std::shared_ptr<PulseContext> pulse_;
  int listener_ = 0;
  // Guarded by the loop's lock.
  std::optional<QString> lastDefault_;
  pa_operation* serverQuery_ = nullptr;
};

}  // namespace sorvane::platform
