#pragma once
// The voice bar's observable state. The application delegate writes it; the bar's views only read it. Every setter
// signals `changed` when the value really changes. Main thread only.

#include "src/core/Types.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace sorvane {

class VoiceBarState : public QObject {
  Q_OBJECT
 public:
  explicit VoiceBarState(QObject* parent = nullptr) : QObject(parent) {}

  const AppState& appState() const { return appState_; }
  void setAppState(const AppState& state);
  bool showBalloon() const { return showBalloon_; }
  void setShowBalloon(bool shown);
  bool isLivePreviewAvailable() const { return isLivePreviewAvailable_; }
  void setLivePreviewAvailable(bool available);
  bool isLivePreviewActive() const { return isLivePreviewActive_; }
  void setLivePreviewActive(bool active);
  bool isHistoryPanelOpen() const { return isHistoryPanelOpen_; }
  void setHistoryPanelOpen(bool open);
  // The notice balloon is shown whenever a message is set.
  const std::optional<QString>& noticeMessage() const { return noticeMessage_; }
  void setNoticeMessage(std::optional<QString> message);
  bool isPreparingMicrophone() const { return isPreparingMicrophone_; }
  void setPreparingMicrophone(bool preparing);
  // The level that drives the voice animation, 0 ... 1.
  float analyzerAmplitude() const { return analyzerAmplitude_; }
  void setAnalyzerAmplitude(float amplitude);
  // The bar is shown as the compact pill.
  bool isCompact() const { return isCompact_; }
  void setCompact(bool compact);

  // The largest of the levels, clamped to 0 ... 1; 0 for none.
  static float peakLevel(const QList<float>& levels);

 signals:
  void changed();

 private:
  template <class T>
  void assign(T& field, T value);

  AppState appState_ = AppState::of(AppState::Kind::loading);
  bool showBalloon_ = false;
  bool isLivePreviewAvailable_ = false;
  bool isLivePreviewActive_ = false;
  bool isHistoryPanelOpen_ = false;
  std::optional<QString> noticeMessage_;
  bool isPreparingMicrophone_ = false;
  float analyzerAmplitude_ = 0;
  bool isCompact_ = true;
};

}  // namespace sorvane
