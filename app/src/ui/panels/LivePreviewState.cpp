/*
 * Holds one dictation's preview texts and status, and derives from them whether the panel should
 * show. beginSession() starts listening, updatePartial() and appendCommitted() feed text until
 * finishListening() or endSession() stops it, and text arriving outside that span is dropped.
 * Beginning, committing, finishing and ending first cancel the throttle window together with its
 * held text, so nothing old surfaces later. Receivers of changed() get no value and read the
 * getters again.
 */
#include "src/ui/panels/LivePreviewState.h"

#include "src/core/UnicodeText.h"

#include <QStringList>

namespace sorvane {

QString livePreviewStatusText(LivePreviewStatus status) {
  switch (status) {
    case LivePreviewStatus::reconnecting:
      return QObject::tr("Reconnecting…", "Live preview status");
    case LivePreviewStatus::connectionFailed:
      return QObject::tr("Connection failed", "Live preview status");
    case LivePreviewStatus::finalizing:
      return QObject::tr("Finalizing…", "Live preview status");
    case LivePreviewStatus::formatting:
      return QObject::tr("Formatting…", "Live preview status");
    case LivePreviewStatus::preparingDictionary:
      return QObject::tr("Preparing dictionary…", "Live preview status");
  }
  // Reached only by a value outside the enumerators; without a default case the compiler can warn
  // when a new status has no text.
  return {};
}

LivePreviewState::LivePreviewState(AppSettings& settings, platform::Scheduler& scheduler,
                                   std::function<bool(EngineKind)> isEngineSupported, QObject* parent)
    : QObject(parent),
      settings_(settings),
      scheduler_(scheduler),
      isEngineSupported_(std::move(isEngineSupported)),
      maxLines_(settings.livePreviewMaxLines()) {
  isEnabled_ = computeIsEnabled();
}

LivePreviewState::~LivePreviewState() = default;

bool LivePreviewState::computeIsEnabled() const {
  if (!settings_.livePreviewEnabled()) return false;
  // An unset isEngineSupported_ counts as unsupported, and no engine is asked about while the
  // setting is off.
  return isEngineSupported_ && isEngineSupported_(settings_.engineKind());
}

QString LivePreviewState::displayText() const {
  QStringList parts;
  if (!committedText_.isEmpty()) parts << committedText_;
  if (!partialText_.isEmpty()) parts << partialText_;
  return parts.join(QLatin1Char('\n'));
}

bool LivePreviewState::shouldShowPanel() const {
  const bool base = isEnabled_ && isEnabledForSession_ && !isDismissedForSession_;
  // A status alone is enough here: connectionFailed keeps the panel up after finishListening()
  // even with no text.
  if (status_) return base;
  return base && (isListening_ || !displayText().isEmpty());
}

void LivePreviewState::setDismissedForSession(bool dismissed) {
  if (isDismissedForSession_ == dismissed) return;
  isDismissedForSession_ = dismissed;
  emit dismissedForSessionChanged(dismissed);
  emit changed();
}

void LivePreviewState::refreshEngineSupport() {
  const bool enabled = computeIsEnabled();
  if (enabled == isEnabled_) return;
  isEnabled_ = enabled;
  // isEnabled_ is already updated, so receivers of the dismissal's signals see the new value;
  // changed() can go out twice in one call.
  if (enabled) setDismissedForSession(false);
  emit enabledChanged(enabled);
  emit changed();
}

void LivePreviewState::setTargetAppNameField(const QString& name) {
  targetAppName_ = name;
  emit changed();
}

void LivePreviewState::setProducesPartialResults(bool produces) {
  producesPartialResults_ = produces;
  emit changed();
}

void LivePreviewState::cancelPendingFlush() {
  flushTask_.reset();
  pendingPartial_.reset();
}

void LivePreviewState::clearReconnectingStatus() {
  if (status_ == LivePreviewStatus::reconnecting) status_.reset();
}

void LivePreviewState::beginSession(bool enabledForSession, bool producesPartialResults, const QString& deviceName) {
  cancelPendingFlush();
  isEnabledForSession_ = enabledForSession;
  producesPartialResults_ = producesPartialResults;
  deviceName_ = deviceName;
  updateInterval_ = std::chrono::milliseconds(settings_.livePreviewUpdateIntervalMs());
  maxLines_ = settings_.livePreviewMaxLines();
  targetAppName_.clear();
  partialText_.clear();
  committedText_.clear();
  status_.reset();
  isListening_ = true;
  emit changed();
}

void LivePreviewState::setTargetAppName(const QString& name, bool overwrite) {
  // A name given before beginSession() does not survive: it is refused while nothing listens, and
  // beginSession() clears the field.
  if (name.isEmpty() || !isListening_) return;
  if (!overwrite && !targetAppName_.isEmpty()) return;
  setTargetAppNameField(name);
}

void LivePreviewState::updatePartial(const QString& text) {
  if (!isListening_) return;
  clearReconnectingStatus();
  if (updateInterval_ <= platform::Scheduler::Duration::zero()) {
    partialText_ = text;
    emit changed();
    return;
  }
  if (flushTask_) {
    pendingPartial_ = text;
    // The held text is not shown yet; a cleared status is.
    emit changed();
    return;
  }
  partialText_ = text;
  // With a 100 ms interval and partials at 0, 30 and 60 ms, the first shows at 0, the second is
  // replaced unseen and the third shows at 100. The window is then closed, so one at 110 shows at
  // once.
  flushTask_ = scheduler_.singleShot(updateInterval_, [this] { endFlushWindow(); });
  emit changed();
}

void LivePreviewState::endFlushWindow() {
  std::optional<QString> pending = std::move(pendingPartial_);
  // A moved-from optional still holds a value; without this reset a stale text could be shown when
  // the next window ends.
  pendingPartial_.reset();
  flushTask_.reset();  // the timer's own handle: destroying it from its action is allowed
  if (!pending) return;
  partialText_ = *pending;
  emit changed();
}

void LivePreviewState::setStatus(std::optional<LivePreviewStatus> status) {
  // connectionFailed gives way only to another status, beginSession() or endSession().
  if (!status && status_ == LivePreviewStatus::connectionFailed) return;
  if (status == status_) return;
  status_ = status;
  emit changed();
}

void LivePreviewState::appendCommitted(const QString& text) {
  if (!isListening_) return;
  // A partial held from before the commit would otherwise reappear when its window ends.
  cancelPendingFlush();
  clearReconnectingStatus();
  partialText_.clear();
  if (!producesPartialResults_) {
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
      QString joined = committedText_.isEmpty() ? trimmed : committedText_ + QLatin1Char('\n') + trimmed;
      const QStringList clusters = text::graphemeClusters(joined);
      // Cutting by cluster keeps a combined character or emoji whole. With 3990 clusters stored, a
      // line feed and 20 new ones make 4011, and the first 11 are dropped.
      if (clusters.size() > kCommittedLimit) joined = clusters.sliced(clusters.size() - kCommittedLimit).join(QString());
      committedText_ = joined;
    }
  }
  emit changed();
}

void LivePreviewState::finishListening() {
  cancelPendingFlush();
  partialText_.clear();
  isListening_ = false;
  if (status_ == LivePreviewStatus::finalizing) status_.reset();
  emit changed();
}

void LivePreviewState::endSession() {
  cancelPendingFlush();
  partialText_.clear();
  committedText_.clear();
  status_.reset();
  isListening_ = false;
  emit changed();
}

}  // namespace sorvane
