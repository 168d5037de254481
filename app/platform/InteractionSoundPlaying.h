#pragma once
// A loaded short sound on the default output. play() starts it from the beginning (a sound still playing is not
// doubled); stop() silences it. Each returns whether the sound server accepted the request.
// Thread-safety: one thread at a time (the main thread in the application).

#include <cstdint>
#include <vector>

namespace sorvane::platform {

class InteractionSoundPlaying {
 public:
  virtual ~InteractionSoundPlaying() = default;
  virtual bool play() = 0;
  virtual bool stop() = 0;
};

// Interleaved signed 16-bit samples with their rate and channel count.
struct DecodedSound {
  uint32_t sampleRate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
};

}  // namespace sorvane::platform
