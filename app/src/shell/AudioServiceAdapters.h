#pragma once
// The audio area's services seen through the delegate's seams: the device list, the output muter and the cue
// sounds. Each adapter owns the service it wraps and only forwards.

#include "src/audio/AudioDeviceManager.h"
#include "src/audio/InteractionSoundService.h"
#include "src/audio/SystemAudioMuter.h"
#include "src/shell/CuePlaying.h"
#include "src/shell/InputDeviceList.h"
#include "src/shell/OutputMuting.h"

#include <memory>

namespace sorvane {

class AudioDeviceListAdapter final : public InputDeviceList {
 public:
  explicit AudioDeviceListAdapter(std::unique_ptr<audio::AudioDeviceManager> manager);
  QList<InputDevice> availableDevices() const override;
  QString defaultInputDeviceName() const override;
  QString defaultInputDeviceUid() const override;

 private:
  std::unique_ptr<audio::AudioDeviceManager> manager_;
};

class OutputMuterAdapter final : public OutputMuting {
 public:
  explicit OutputMuterAdapter(std::unique_ptr<audio::SystemAudioMuter> muter) : muter_(std::move(muter)) {}
  void mute() override { muter_->mute(); }
  void unmute() override { muter_->unmute(); }

 private:
  std::unique_ptr<audio::SystemAudioMuter> muter_;
};

class CueSoundsAdapter final : public CuePlaying {
 public:
  explicit CueSoundsAdapter(std::unique_ptr<audio::InteractionSoundService> sounds) : sounds_(std::move(sounds)) {}
  void play(Cue cue) override;

 private:
  std::unique_ptr<audio::InteractionSoundService> sounds_;
};

}  // namespace sorvane
