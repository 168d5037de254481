#pragma once
// Where the application delegate gets its services. The running application hands in the real ones (adapters over
// the audio, voice, delivery and shortcut areas); tests hand in fakes. Each make* except makeClipboard is called at most
// once, at the moment the delegate first needs that service, and the delegate owns what it returns.

#include "src/shell/ClipboardCopying.h"
#include "src/shell/CuePlaying.h"
#include "src/shell/InputDeviceList.h"
#include "src/shell/KeyControl.h"
#include "src/shell/MicrophoneAccess.h"
#include "src/shell/OutputMuting.h"
#include "src/shell/VoiceInputControl.h"

#include <memory>

namespace sorvane {

class AppSettings;

class AppServices {
 public:
  virtual ~AppServices() = default;

  // Created with the delegate.
  virtual std::unique_ptr<OutputMuting> makeSystemAudioMuter() = 0;
  virtual std::unique_ptr<MicrophoneAccess> makePermissionService() = 0;
  virtual std::unique_ptr<InputDeviceList> makeAudioDeviceManager() = 0;

  // Created on first use; `settings` outlives what is made.
  virtual std::unique_ptr<VoiceInputControl> makeVoiceInput(AppSettings& settings) = 0;
  virtual std::unique_ptr<KeyControl> makeKeyEventHandler(AppSettings& settings) = 0;
  virtual std::unique_ptr<CuePlaying> makeInteractionSounds(AppSettings& settings) = 0;

  // A new one for each copy.
  virtual std::unique_ptr<ClipboardCopying> makeClipboard() = 0;
};

}  // namespace sorvane
