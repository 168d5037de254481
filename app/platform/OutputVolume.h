#pragma once
// The sound server's default output device ("sink"): its name, its mute switch and its volume.
//
// Thread-safety: any thread but the sound server's; each call waits, bounded, for the server.

#include "platform/SoundServerError.h"

#include "common/Expected.h"

#include <QString>

#include <optional>

namespace sorvane::platform {

struct SinkState {
  bool muted = false;
  // Mean of the channel volumes, 1 = normal (100 %); no value when the sink reports none.
  std::optional<double> averageVolume;
};

class OutputVolume {
 public:
  virtual ~OutputVolume() = default;

  // The default sink's name.
  virtual quillon::Expected<QString, SoundServerError> defaultSinkName() = 0;
  virtual quillon::Expected<SinkState, SoundServerError> sinkState(const QString& sink) = 0;
  // Sets only the sink's mute switch; its channel volumes are left as they are.
  virtual quillon::Expected<void, SoundServerError> setMuted(const QString& sink, bool muted) = 0;
};

}  // namespace sorvane::platform
