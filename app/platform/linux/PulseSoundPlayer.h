#pragma once
// A short sound on the default sink through its own PulseAudio playback stream, made at the first play and again
// after the connection was lost. play() drops what is still queued and starts the sound from its beginning;
// stop() drops it and corks the stream.

#include "platform/InteractionSoundPlaying.h"
#include "platform/linux/PulseContext.h"

#include <memory>
#include <string>

namespace sorvane::platform {

class PulseSoundPlayer final : public InteractionSoundPlaying {
 public:
  PulseSoundPlayer(std::shared_ptr<PulseContext> pulse, DecodedSound sound, std::string streamName);
  ~PulseSoundPlayer() override;

  bool play() override;
  bool stop() override;

 private:
  bool ensureStreamLocked(PulseContext::Locked& lock);
  bool stopLocked(PulseContext::Locked& lock);
  void dropStreamLocked();

  std::shared_ptr<PulseContext> pulse_;
  DecodedSound sound_;
  std::string streamName_;
  pa_stream* stream_ = nullptr;  // guarded by the loop's lock
};

}  // namespace sorvane::platform
