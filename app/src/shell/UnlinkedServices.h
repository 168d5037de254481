#pragma once
// The services of the areas that this build of the application does not link yet. Each stands still and says so:
// the speech engines fail to start with a clear message (the tray shows the error state), the shortcuts, muting and
// cues do nothing, the device list is empty. The running application takes what exists from ApplicationServices. The application shell runs on them until the real services replace
// them one by one.

#include "src/shell/AppServices.h"

namespace sorvane {

class UnlinkedServices final : public AppServices {
 public:
  std::unique_ptr<OutputMuting> makeSystemAudioMuter() override;
  std::unique_ptr<MicrophoneAccess> makePermissionService() override;
  std::unique_ptr<InputDeviceList> makeAudioDeviceManager() override;
  std::unique_ptr<VoiceInputControl> makeVoiceInput(AppSettings& settings) override;
  std::unique_ptr<KeyControl> makeKeyEventHandler(AppSettings& settings) override;
  std::unique_ptr<CuePlaying> makeInteractionSounds(AppSettings& settings) override;
  std::unique_ptr<ClipboardCopying> makeClipboard() override;
};

}  // namespace sorvane
