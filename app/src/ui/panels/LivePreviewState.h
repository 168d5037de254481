#pragma once
// The live transcript preview's observable state: whether the preview is available and enabled, the texts of the
// running dictation and its status line. Main thread only.
//
// Partial texts arrive at once when the update interval (settings.livePreviewUpdateIntervalMs) is 0, else at most
// once per interval, the newest text winning.

#include "src/core/AppSettings.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

namespace sorvane {

enum class LivePreviewStatus { reconnecting, connectionFailed, finalizing, formatting, preparingDictionary };

class LivePreviewState : public QObject {
  Q_OBJECT
 public:
  static constexpr qsizetype kCommittedLimit = 4000;

  // `onlineEngineSupported` answers whether the preview can run: it is called with whether the online engine is
  // the selected one. `settings` must outlive the state.
  LivePreviewState(AppSettings& settings, std::function<bool(bool onlineSelected)> onlineEngineSupported,
                   QObject* parent = nullptr);

  bool isEnabled() const { return isEnabled_; }
  bool isDismissedForSession() const { return isDismissedForSession_; }
  void setDismissedForSession(bool dismissed);
  bool isListening() const { return isListening_; }
  const QString& partialText() const { return partialText_; }
  const QString& committedText() const { return committedText_; }
  const QString& deviceName() const { return deviceName_; }
  const QString& targetAppName() const { return targetAppName_; }
  void setTargetAppNameField(const QString& name);
  bool producesPartialResults() const { return producesPartialResults_; }
  void setProducesPartialResults(bool produces);
  const std::optional<LivePreviewStatus>& status() const { return status_; }
  bool isEnabledForSession() const { return isEnabledForSession_; }

  void refreshEngineSupport();
  void beginSession(bool enabledForSession, bool producesPartialResults, const QString& deviceName);
  // Applied while listening; with overwrite false only over an empty name.
  void setTargetAppName(const QString& name, bool overwrite);
  void updatePartial(const QString& text);
  // Clearing (none) keeps a connectionFailed status.
  void setStatus(std::optional<LivePreviewStatus> status);
  void appendCommitted(const QString& text);
  void finishListening();
  void endSession();

 signals:
  void enabledChanged(bool enabled);
  void dismissedForSessionChanged(bool dismissed);
  void changed();

 private:
  void applyPartial(const QString& text);

  AppSettings& settings_;
  std::function<bool(bool)> onlineEngineSupported_;
  bool isEnabled_ = false;
  bool isDismissedForSession_ = false;
  bool isEnabledForSession_ = false;
  bool isListening_ = false;
  bool producesPartialResults_ = false;
  QString partialText_;
  QString pendingPartial_;
  QString committedText_;
  QString deviceName_;
  QString targetAppName_;
  std::optional<LivePreviewStatus> status_;
  int64_t maxLines_ = 6;
  QTimer throttle_;
};

}  // namespace sorvane
