#pragma once
// The services of the running application: the audio area's over the sound server (PulseAudio or PipeWire's pulse
// server), and stand-ins for the areas this build does not link yet (see UnlinkedServices).

#include "src/shell/AppServices.h"
#include "src/shell/UnlinkedServices.h"

#include <memory>

namespace sorvane {

namespace platform {
class AudioDevices;
class OutputVolume;
class PulseContext;
}  // namespace platform

class ApplicationServices final : public AppServices {
 public:
  ApplicationServices();
  ~ApplicationServices() override;

  std::unique_ptr<OutputMuting> makeSystemAudioMuter() override;
  std::unique_ptr<MicrophoneAccess> makePermissionService() override;
  std::unique_ptr<InputDeviceList> makeAudioDeviceManager() override;
  std::unique_ptr<VoiceInputControl> makeVoiceInput(AppSettings& settings) override;
  std::unique_ptr<KeyControl> makeKeyEventHandler(AppSettings& settings) override;
  std::unique_ptr<CuePlaying> makeInteractionSounds(AppSettings& settings) override;
  std::unique_ptr<ClipboardCopying> makeClipboard() override;

 private:
  std::shared_ptr<platform::PulseContext> pulse_;
  std::unique_ptr<platform::AudioDevices> devices_;
  std::unique_ptr<platform::OutputVolume> output_;
  UnlinkedServices unlinked_;
};

}  // namespace sorvane
