/*
 * Stores the values the bar shows and signals when one of them changes. The setters go through
 * assign(), which compares, writes and then emits. The pointer takes a longer way:
 * setPointerOver() records the raw position at once but lets a leave reach isPointerOver_ only
 * through a timer. shouldShowBalloon() and isCompact() are computed from the stored values, so
 * they need no updating.
 */
#include "src/ui/panels/VoiceBarState.h"

#include <QApplication>

#include <algorithm>
#include <cmath>

namespace sorvane {

VoiceBarState::VoiceBarState(platform::Scheduler& scheduler, bool isCompactPillEnabled, bool allowsDecorativeMotion,
                             std::function<bool()> isModalOpen, QObject* parent)
    : QObject(parent),
      scheduler_(scheduler),
      isModalOpen_(isModalOpen ? std::move(isModalOpen)
                               : std::function<bool()>([] { return QApplication::activeModalWidget() != nullptr; })),
      allowsDecorativeMotion_(allowsDecorativeMotion),
      isCompactPillEnabled_(isCompactPillEnabled) {}

VoiceBarState::~VoiceBarState() = default;

// The field is written before the signal, so slots that read the state back see the new value.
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
void VoiceBarState::setAllowsDecorativeMotion(bool allowed) { assign(allowsDecorativeMotion_, allowed); }

// Leaving at 0 s and entering again at 0.3 s drops the timer; isPointerOver_ was true throughout,
// so nothing is signalled.
void VoiceBarState::setPointerOver(bool inside) {
  const bool entering = inside && !isModalOpen_();
  // Compared with the raw value, so repeated leave reports do not restart the delay.
  if (entering == rawPointerOver_) return;
  rawPointerOver_ = entering;
  pointerOutTask_.reset();
  if (entering) {
    assign(isPointerOver_, true);
    return;
  }
  pointerOutTask_ = scheduler_.singleShot(pointerLeaveDelay, [this] {
    pointerOutTask_.reset();  // the handle goes; the timer has fired
    assign(isPointerOver_, false);
  });
}

bool VoiceBarState::shouldShowBalloon() const {
  if (noticeMessage_) return true;
  return showBalloon_ && appState_.kind == AppState::Kind::idle;
}

bool VoiceBarState::isCompact() const {
  return isCompactPillEnabled_ && appState_.kind == AppState::Kind::idle && !isPointerOver_ && !shouldShowBalloon() &&
         !isPreparingMicrophone_;
}

float VoiceBarState::peakLevel(const QList<float>& levels) {
  if (levels.isEmpty()) return 0;
  float peak = levels.front();
  for (float level : levels)
    if (peak < level) peak = level;
  // Written as a negation so that it also catches NaN, for which every comparison is false. Levels
  // of 0.2 and 1.4 give a peak of 1.4, which the next line cuts to 1.
  if (!(peak >= 0)) peak = 0;
  return std::min(peak, 1.0f);
}

}  // namespace sorvane
