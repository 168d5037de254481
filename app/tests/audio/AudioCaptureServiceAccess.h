#pragma once
// What the capture's tests and benchmark read of AudioCaptureService beyond its interface: the number of stream
// starts so far, the open device, whether it follows the default source, the input not yet drained; and one drained batch handled as the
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
  // Samples written by the sound server and not yet drained by the processing thread.
  static size_t pendingInput(const AudioCaptureService& capture) { return capture.ring_.pending(); }
  static void processBatch(AudioCaptureService& capture, const InputRing::Batch& batch) {
    capture.processBatch(batch);
  }
};

}  // namespace sorvane::audio
