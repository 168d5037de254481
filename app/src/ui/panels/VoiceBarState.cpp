#include "src/ui/panels/VoiceBarState.h"

#include <algorithm>
#include <cmath>

namespace sorvane {

template <class T>
void VoiceBarState::assign(T& field, T value) {
  if (field == value) return;
  field = std::move(value);
  emit changed();
}

void VoiceBarState::setAppState(const AppState& state) { assign(appState_, state); }
void VoiceBarState::setShowBalloon(bool shown) { assign(showBalloon_, shown); }
void VoiceBarState::setLivePreviewAvailable(bool available) { assign(isLivePreviewAvailable_, available); }
void VoiceBarState::setLivePreviewActive(bool active) { assign(isLivePreviewActive_, active); }
void VoiceBarState::setHistoryPanelOpen(bool open) { assign(isHistoryPanelOpen_, open); }
void VoiceBarState::setNoticeMessage(std::optional<QString> message) { assign(noticeMessage_, std::move(message)); }
void VoiceBarState::setPreparingMicrophone(bool preparing) { assign(isPreparingMicrophone_, preparing); }
void VoiceBarState::setAnalyzerAmplitude(float amplitude) { assign(analyzerAmplitude_, amplitude); }
void VoiceBarState::setCompact(bool compact) { assign(isCompact_, compact); }

float VoiceBarState::peakLevel(const QList<float>& levels) {
  float peak = 0;
  for (float level : levels) {
    if (std::isnan(level)) continue;
    peak = std::max(peak, level);
  }
  return std::clamp(peak, 0.0f, 1.0f);
}

}  // namespace sorvane
