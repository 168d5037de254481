#pragma once
// What the capture's tests and benchmark read of AudioCaptureService beyond its interface: the number of stream
// starts so far, the open device, whether it follows the default source; and one drained batch handled as the
// processing thread does.

#include "src/audio/AudioCaptureService.h"

namespace sorvane::audio {

class AudioCaptureServiceAccess {
 public:
  static int64_t generation(const AudioCaptureService& capture) { return capture.generation(); }
  static std::optional<uint32_t> openedDeviceID(const AudioCaptureService& capture) {
    return capture.openedDeviceID();
  }
  static bool isFollowingDefault(const AudioCaptureService& capture) { return capture.isFollowingDefault(); }
  static void processBatch(AudioCaptureService& capture, const InputRing::Batch& batch) {
    capture.processBatch(batch);
  }
};

}  // namespace sorvane::audio
