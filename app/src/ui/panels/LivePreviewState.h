#pragma once
// The live transcript preview's observable state: whether the preview is available and enabled, the texts of the
// running dictation, its status line and its line limit. Main thread only.
//
// Partial texts are shown at once when the update interval (settings.livePreviewUpdateIntervalMs, read when a
// session begins) is 0. Otherwise the first partial of a burst is shown at once and opens a window of one interval
// on the scheduler; later partials of that window are held, and the newest is shown when the window ends.
// Committed texts accumulate only for engines without partial results, capped at the last 4000 grapheme clusters.
//
// `changed()` is emitted on every operation that writes a shown field, also when the value stays the same.

#include "src/core/AppSettings.h"

#include "platform/Scheduler.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace sorvane {

enum class LivePreviewStatus { reconnecting, connectionFailed, finalizing, formatting, preparingDictionary };

// The status line's text.
QString livePreviewStatusText(LivePreviewStatus status);

class LivePreviewState : public QObject {
  Q_OBJECT
 public:
  static constexpr int64_t kCommittedLimit = 4000;  // grapheme clusters

  // `isEngineSupported` answers whether the preview can run with an engine. `settings` and `scheduler` must outlive
  // the state.
  LivePreviewState(AppSettings& settings, platform::Scheduler& scheduler,
                   std::function<bool(EngineKind)> isEngineSupported, QObject* parent = nullptr);
  ~LivePreviewState() override;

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
  int64_t maxLines() const { return maxLines_; }

  // Committed text, then partial text, the empty ones left out, joined by a line feed.
  QString displayText() const;
  // Enabled, enabled for the session and not dismissed; and then a status, some text or a listening session.
  bool shouldShowPanel() const;

  void refreshEngineSupport();
  void beginSession(bool enabledForSession, bool producesPartialResults, const QString& deviceName);
  // Applied only with a non-empty name, while listening; with overwrite false only over an empty name.
  void setTargetAppName(const QString& name, bool overwrite);
  void updatePartial(const QString& text);
  // Clearing (none) keeps a connectionFailed status; an equal status changes nothing.
  void setStatus(std::optional<LivePreviewStatus> status);
  void appendCommitted(const QString& text);
  void finishListening();
  void endSession();

 signals:
  void enabledChanged(bool enabled);
  void dismissedForSessionChanged(bool dismissed);
  void changed();

 private:
  bool computeIsEnabled() const;
  void cancelPendingFlush();
  void clearReconnectingStatus();
  void endFlushWindow();

  AppSettings& settings_;
  platform::Scheduler& scheduler_;
  std::function<bool(EngineKind)> isEngineSupported_;
  bool isEnabled_ = false;
  bool isDismissedForSession_ = false;
  bool isEnabledForSession_ = true;
  bool isListening_ = false;
  bool producesPartialResults_ = true;
  QString partialText_;
  QString committedText_;
  QString deviceName_;
  QString targetAppName_;
  std::optional<LivePreviewStatus> status_;
  int64_t maxLines_ = 0;
  platform::Scheduler::Duration updateInterval_{0};
  std::optional<QString> pendingPartial_;        // only while flushTask_ is set
  std::unique_ptr<platform::Timer> flushTask_;   // the open throttle window
};

}  // namespace sorvane
