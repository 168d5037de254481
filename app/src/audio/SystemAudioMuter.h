#pragma once
// Silences the default output while the user dictates, so that playing audio does not leak into the microphone,
// and gives it back afterwards.
//
// Muting uses the sink's mute switch, never its volume: the channel levels are not touched, so unequal left and
// right levels come back exactly. The muted sink is remembered by name and it is that sink which is restored,
// even when the default output changed in between; a sink that was already muted stays muted. The muter never
// reports failures to its caller; each is a log line.
//
// Main thread only.

#include "platform/Logger.h"
#include "platform/OutputVolume.h"

#include <optional>

namespace sorvane::audio {

class SystemAudioMuter {
 public:
  explicit SystemAudioMuter(platform::OutputVolume& output,
                            platform::SystemLog& log = platform::SystemLog::standard());
  ~SystemAudioMuter();
  SystemAudioMuter(const SystemAudioMuter&) = delete;
  SystemAudioMuter& operator=(const SystemAudioMuter&) = delete;

  // Mutes the default sink; a second mute keeps the first saved state.
  void mute();
  // Puts the muted sink's switch back as it was; nothing without a prior mute.
  void unmute();

  bool isMuted() const { return isMuted_; }
  // The mean level read before muting, for logs; none when it could not be read.
  std::optional<double> savedVolume() const { return savedVolume_; }

 private:
  void restore(bool log);

  platform::OutputVolume& output_;
  platform::Logger logger_;
  bool isMuted_ = false;
  QString mutedSink_;
  bool wasMuted_ = false;
  std::optional<double> savedVolume_;
};

}  // namespace sorvane::audio
