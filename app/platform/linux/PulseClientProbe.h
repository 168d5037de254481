#pragma once
// Whether the sound server accepts this client: a short-lived connection to the PulseAudio (or PipeWire pulse)
// server. A refusal (access or authentication denied) is a denial; a server that is absent or fails otherwise is
// not one, since nothing refused the application.
//
// Thread-safety: any thread; blocks up to `kTimeout`.

#include <chrono>

namespace sorvane::platform {

class PulseContext;

class PulseClientProbe {
 public:
  static constexpr std::chrono::milliseconds kTimeout{1000};
  static bool refusesThisClient();
  // The same through the application's own connection: no new one while it is up (it is made when it is not).
  static bool refusesThisClient(PulseContext& pulse);
};

}  // namespace sorvane::platform
