#pragma once
// The voice bar's observable state. The application delegate writes it; the bar's views only read it. Every setter
// signals `changed` when the value really changes. Two questions several readers share are derived on every read:
// whether the balloon is shown (`shouldShowBalloon`) and whether the bar is the compact pill (`isCompact`).
//
//   VoiceBarState state(scheduler, /*isCompactPillEnabled=*/true);
//   state.setPointerOver(false);   // leaving takes effect 0.5 s later; entering again within it cancels that
//   state.analyzerLevel().amplitude = 0.4f;   // no signal
//
// Main thread only; `scheduler` must outlive the state.

#include "src/core/Types.h"
#include "src/ui/panels/AnalyzerLevel.h"
#include "platform/Scheduler.h"

#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sorvane {

class VoiceBarState : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds pointerLeaveDelay{500};

  // `isModalOpen` tells whether an application-modal window is open; none: QApplication::activeModalWidget().
  VoiceBarState(platform::Scheduler& scheduler, bool isCompactPillEnabled, bool allowsDecorativeMotion = true,
                std::function<bool()> isModalOpen = {}, QObject* parent = nullptr);
  ~VoiceBarState() override;

  const AppState& appState() const { return appState_; }
  void setAppState(const AppState& state);
  // The shell asks for the key-hint balloon.
  bool showBalloon() const { return showBalloon_; }
  void setShowBalloon(bool shown);
  bool isLivePreviewAvailable() const { return isLivePreviewAvailable_; }
  void setLivePreviewAvailable(bool available);
  bool isLivePreviewActive() const { return isLivePreviewActive_; }
  void setLivePreviewActive(bool active);
  bool isHistoryPanelOpen() const { return isHistoryPanelOpen_; }
  void setHistoryPanelOpen(bool open);
  // A notice for the user, shown in the balloon in every state.
  const std::optional<QString>& noticeMessage() const { return noticeMessage_; }
  void setNoticeMessage(std::optional<QString> message);
  bool isPreparingMicrophone() const { return isPreparingMicrophone_; }
  void setPreparingMicrophone(bool preparing);
  // Pulses and animated size changes are allowed (the desktop's reduce-motion preference is off).
  bool allowsDecorativeMotion() const { return allowsDecorativeMotion_; }
  void setAllowsDecorativeMotion(bool allowed);
  bool isCompactPillEnabled() const { return isCompactPillEnabled_; }

  // The pointer is over the bar: true at once on entering, false 0.5 s after leaving.
  bool isPointerOver() const { return isPointerOver_; }
  // Reports the pointer entering (true) or leaving (false) the bar. Entering while an application-modal window is
  // open counts as leaving.
  void setPointerOver(bool inside);

  AnalyzerLevel& analyzerLevel() { return analyzerLevel_; }
  const AnalyzerLevel& analyzerLevel() const { return analyzerLevel_; }

  // A notice is set, or the key hint is asked for while idle.
  bool shouldShowBalloon() const;
  // Idle with nothing to show: the pill is enabled, idle, the pointer away, no balloon, no microphone being prepared.
  bool isCompact() const;

  // The largest of the levels, clamped to 0 ... 1; 0 for none.
  static float peakLevel(const QList<float>& levels);

 signals:
  void changed();

 private:
  template <class T>
  void assign(T& field, T value);

  platform::Scheduler& scheduler_;
  std::function<bool()> isModalOpen_;
  AppState appState_ = AppState::of(AppState::Kind::loading);
  bool showBalloon_ = false;
  bool isLivePreviewAvailable_ = false;
  bool isLivePreviewActive_ = false;
  bool isHistoryPanelOpen_ = false;
  std::optional<QString> noticeMessage_;
  bool isPreparingMicrophone_ = false;
  bool allowsDecorativeMotion_;
  const bool isCompactPillEnabled_;
  bool isPointerOver_ = false;
  bool rawPointerOver_ = false;
  std::unique_ptr<platform::Timer> pointerOutTask_;
  AnalyzerLevel analyzerLevel_;
};

}  // namespace sorvane
