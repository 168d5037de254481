#include "src/ui/panels/LivePreviewState.h"

#include "src/core/UnicodeText.h"

namespace sorvane {

LivePreviewState::LivePreviewState(AppSettings& settings, std::function<bool(bool)> onlineEngineSupported,
                                   QObject* parent)
    : QObject(parent), settings_(settings), onlineEngineSupported_(std::move(onlineEngineSupported)) {
  throttle_.setSingleShot(true);
  connect(&throttle_, &QTimer::timeout, this, [this] { applyPartial(pendingPartial_); });
  refreshEngineSupport();
}

void LivePreviewState::setDismissedForSession(bool dismissed) {
  if (isDismissedForSession_ == dismissed) return;
  isDismissedForSession_ = dismissed;
  emit dismissedForSessionChanged(dismissed);
}

void LivePreviewState::refreshEngineSupport() {
  const bool online = settings_.engineKind() == EngineKind::speechmatics;
  const bool supported = onlineEngineSupported_ ? onlineEngineSupported_(online) : true;
  const bool enabled = supported && settings_.livePreviewEnabled();
  if (enabled == isEnabled_) return;
  isEnabled_ = enabled;
  if (enabled) setDismissedForSession(false);
  emit enabledChanged(enabled);
}

void LivePreviewState::setTargetAppNameField(const QString& name) {
  targetAppName_ = name;
  emit changed();
}

void LivePreviewState::setProducesPartialResults(bool produces) {
  producesPartialResults_ = produces;
  emit changed();
}

void LivePreviewState::beginSession(bool enabledForSession, bool producesPartialResults, const QString& deviceName) {
  throttle_.stop();
  isEnabledForSession_ = enabledForSession;
  producesPartialResults_ = producesPartialResults;
  deviceName_ = deviceName;
  partialText_.clear();
  pendingPartial_.clear();
  committedText_.clear();
  targetAppName_.clear();
  status_.reset();
  maxLines_ = settings_.livePreviewMaxLines();
  isListening_ = true;
  emit changed();
}

void LivePreviewState::setTargetAppName(const QString& name, bool overwrite) {
  if (!isListening_) return;
  if (!overwrite && !targetAppName_.isEmpty()) return;
  setTargetAppNameField(name);
}

void LivePreviewState::updatePartial(const QString& text) {
  if (!isListening_) return;
  const int64_t interval = settings_.livePreviewUpdateIntervalMs();
  if (interval <= 0) {
    applyPartial(text);
    return;
  }
  pendingPartial_ = text;
  if (!throttle_.isActive()) throttle_.start(static_cast<int>(interval));
}

void LivePreviewState::applyPartial(const QString& text) {
  partialText_ = text;
  emit changed();
}

void LivePreviewState::setStatus(std::optional<LivePreviewStatus> status) {
  if (!status && status_ == LivePreviewStatus::connectionFailed) return;
  status_ = status;
  emit changed();
}

void LivePreviewState::appendCommitted(const QString& text) {
  throttle_.stop();
  partialText_.clear();
  if (!producesPartialResults_) {
    const QString trimmed = text.trimmed();
    if (!trimmed.isEmpty()) {
      committedText_ = committedText_.isEmpty() ? trimmed : committedText_ + QLatin1Char('\n') + trimmed;
      if (committedText_.size() > kCommittedLimit) committedText_ = committedText_.right(kCommittedLimit);
    }
  }
  emit changed();
}

void LivePreviewState::finishListening() {
  throttle_.stop();
  partialText_.clear();
  isListening_ = false;
  if (status_ == LivePreviewStatus::finalizing) status_.reset();
  emit changed();
}

void LivePreviewState::endSession() {
  throttle_.stop();
  partialText_.clear();
  committedText_.clear();
  status_.reset();
  isListening_ = false;
  emit changed();
}

}  // namespace sorvane
