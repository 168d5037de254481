#pragma once
// What the application delegate uses of the permission service. Main thread.

namespace sorvane {

class MicrophoneAccess {
 public:
  virtual ~MicrophoneAccess() = default;
  virtual bool isMicrophoneAuthorized() const = 0;
  virtual void openMicrophoneSettings() = 0;
};

}  // namespace sorvane
