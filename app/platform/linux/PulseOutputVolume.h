#pragma once
// OutputVolume over PulseAudio: the server's default sink, its mute switch and its channel volumes.

#include "platform/OutputVolume.h"
#include "platform/linux/PulseContext.h"

#include <memory>

namespace sorvane::platform {

class PulseOutputVolume final : public OutputVolume {
 public:
  explicit PulseOutputVolume(std::shared_ptr<PulseContext> pulse);

  quillon::Expected<QString, SoundServerError> defaultSinkName() override;
  quillon::Expected<SinkState, SoundServerError> sinkState(const QString& sink) override;
  quillon::Expected<void, SoundServerError> setMuted(const QString& sink, bool muted) override;

 private:
  std::shared_ptr<PulseContext> pulse_;
};

}  // namespace sorvane::platform
