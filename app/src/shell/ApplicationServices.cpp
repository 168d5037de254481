#include "src/shell/ApplicationServices.h"

#include "src/shell/AudioServiceAdapters.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseContext.h"
#include "platform/linux/PulseOutputVolume.h"
#include "platform/linux/PulseSoundPlayer.h"

namespace sorvane {

ApplicationServices::ApplicationServices()
    : pulse_(platform::PulseContext::create("Sorvane")),
      devices_(std::make_unique<platform::PulseAudioDevices>(pulse_)),
      output_(std::make_unique<platform::PulseOutputVolume>(pulse_)) {}

ApplicationServices::~ApplicationServices() = default;

std::unique_ptr<OutputMuting> ApplicationServices::makeSystemAudioMuter() {
  return std::make_unique<OutputMuterAdapter>(std::make_unique<audio::SystemAudioMuter>(*output_));
}

std::unique_ptr<MicrophoneAccess> ApplicationServices::makePermissionService() {
  return unlinked_.makePermissionService();
}

std::unique_ptr<InputDeviceList> ApplicationServices::makeAudioDeviceManager() {
  return std::make_unique<AudioDeviceListAdapter>(std::make_unique<audio::AudioDeviceManager>(*devices_));
}

std::unique_ptr<VoiceInputControl> ApplicationServices::makeVoiceInput(AppSettings& settings) {
  return unlinked_.makeVoiceInput(settings);
}

std::unique_ptr<KeyControl> ApplicationServices::makeKeyEventHandler(AppSettings& settings) {
  return unlinked_.makeKeyEventHandler(settings);
}

std::unique_ptr<CuePlaying> ApplicationServices::makeInteractionSounds(AppSettings& settings) {
  std::shared_ptr<platform::PulseContext> pulse = pulse_;
  auto players = audio::InteractionSoundService::loadPlayers(
      audio::InteractionSoundService::soundsFolder(), [pulse](platform::DecodedSound sound) {
        return std::make_unique<platform::PulseSoundPlayer>(pulse, std::move(sound), "Sorvane cue");
      });
  return std::make_unique<CueSoundsAdapter>(
      std::make_unique<audio::InteractionSoundService>(settings, std::move(players)));
}

std::unique_ptr<ClipboardCopying> ApplicationServices::makeClipboard() { return unlinked_.makeClipboard(); }

}  // namespace sorvane
