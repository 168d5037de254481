#pragma once
// Silences the default output while the user dictates, so that playing audio does not leak into the microphone,
// and gives it back afterwards.
//
// Muting uses the sink's mute switch, never its volume: the channel levels are not touched, so unequal left and
// right levels come back exactly. The muted sink is remembered by name and it is that sink which is restored,
// even when the default output changed in between; a sink that was already muted stays muted. The muter never
// reports failures to its caller; each is a log line.
//
// With a MuteRecord, a mute is also written down until it ends, and the muter's creation gives back a mute that
// an earlier run left behind (it crashed or was killed while muted): the sink it names is unmuted unless it was
// muted before, and the record goes. (A crash handler cannot safely talk to the sound server.)
//
// Main thread only.

#include "src/audio/MuteRecord.h"

#include "platform/Logger.h"
#include "platform/OutputVolume.h"

#include <optional>

namespace sorvane::audio {

class SystemAudioMuter {
 public:
  explicit SystemAudioMuter(platform::OutputVolume& output,
                            platform::SystemLog& log = platform::SystemLog::standard(),
                            std::optional<MuteRecord> record = std::nullopt);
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
  void restoreLeftOver();

  platform::OutputVolume& output_;
  platform::Logger logger_;
  bool isMuted_ = false;
  QString mutedSink_;
  bool wasMuted_ = false;
  std::optional<double> savedVolume_;
  std::optional<MuteRecord> record_;
};

}  // namespace sorvane::audio
