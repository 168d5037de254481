/*
 * Turns the wizard's actions into stored progress and permission grants, and signals changed() so
 * that a view can redraw. Construction picks the page from the stored progress and reads both
 * grants once; from then on the cached flags change in the request actions and the DidGrant
 * methods. Where a grant must be waited for, a polling flag goes up, the settings open and a poll
 * starts, whose callback is queued back to a DidGrant method that swaps the flag for the grant.
 */
#include "src/ui/setup/SetupViewModel.h"

#include "src/core/AppSettings.h"
#include "src/core/SetupState.h"
#include "platform/UserDefaults.h"

#include <QPointer>

namespace sorvane {

using platform::MicrophoneAuthorization;

SetupViewModel::SetupViewModel(platform::UserDefaults& defaults,
                               std::optional<delivery::PermissionService::Platform> permissions, QObject* parent)
    : QObject(parent), defaults_(defaults), permissions_(permissions), currentPage_(startPage(defaults)) {
  if (permissions_) {
    service_ = std::make_unique<delivery::PermissionService>(*permissions_);
    // Both abilities are needed: being able to send keys but not read other applications still
    // counts as not granted.
    accessibilityGranted_ = permissions_->probe.canSendKeys() && permissions_->probe.canReadOtherApplications();
    microphoneGranted_ = microphoneStatus() == MicrophoneAuthorization::authorized;
  }
}

SetupViewModel::~SetupViewModel() = default;

SetupPage SetupViewModel::startPage(platform::UserDefaults& defaults) {
  const int64_t completed = SetupState(defaults).completedPage();
  // Compared before adding one, so that the largest integer does not overflow.
  if (completed < -1 || completed >= static_cast<int64_t>(SetupPage::activationKey)) return SetupPage::activationKey;
  // The lowest value let through, -1, looks up raw page 0.
  return setupPageFromRawValue(completed + 1).value_or(SetupPage::activationKey);
}

void SetupViewModel::setStartAtLogin(bool on) {
  if (startAtLogin_ == on) return;
  startAtLogin_ = on;
  emit changed();
}

void SetupViewModel::advance() {
  const auto raw = static_cast<int64_t>(currentPage_);
  // Stored progress only rises here: with 2 stored, passing raw page 1 writes nothing. On the last
  // page there is no next one, so the page stays and changed() is still sent.
  if (SetupState(defaults_).completedPage() < raw)
    defaults_.setInteger(QString::fromLatin1(SettingsKey::setupCompletedPage), raw);
  if (auto next = setupPageFromRawValue(raw + 1)) currentPage_ = *next;
  emit changed();
}

void SetupViewModel::requestAccessibility() {
  if (!service_) return;
  accessibilityPolling_ = true;
  emit changed();
  service_->openAccessibilitySettings();
  // The poll's callback holds a QPointer rather than this, and the grant is applied on a later
  // event-loop turn, not inside the poll's own call.
  QPointer<SetupViewModel> self(this);
  service_->startAccessibilityPolling([self] {
    QMetaObject::invokeMethod(
        self, [self] { if (self) self->accessibilityDidGrant(); }, Qt::QueuedConnection);
  });
}

void SetupViewModel::accessibilityDidGrant() {
  accessibilityGranted_ = true;
  accessibilityPolling_ = false;
  emit changed();
}

void SetupViewModel::requestMicrophone() {
  const MicrophoneAuthorization status = microphoneStatus();
  logger_.info("requestMicrophone() called. status=%ld", {long(status)});
  if (!service_) return;
  switch (status) {
    case MicrophoneAuthorization::restricted:
    case MicrophoneAuthorization::denied: {
      microphonePolling_ = true;
      emit changed();
      service_->openMicrophoneSettings();
      QPointer<SetupViewModel> self(this);
      service_->startMicrophonePolling([self] {
        QMetaObject::invokeMethod(
            self, [self] { if (self) self->microphoneDidGrant(); }, Qt::QueuedConnection);
      });
      return;
    }
    case MicrophoneAuthorization::notDetermined:
      // No request dialog exists here: the service answers at once.
      microphoneGranted_ = service_->requestMicrophoneAccess();
      microphonePolling_ = false;
      emit changed();
      return;
    case MicrophoneAuthorization::authorized:
      // The sound server may start accepting this client with no action of the user: the button must not stay dead.
      if (!microphoneGranted_) microphoneDidGrant();
      return;
  }
}

void SetupViewModel::microphoneDidGrant() {
  microphoneGranted_ = true;
  microphonePolling_ = false;
  emit changed();
}

QString SetupViewModel::microphoneButtonTitle() const {
  if (microphoneGranted_) {
    //: Microphone permission button
    return tr("Allowed");
  }
  // Reached while no grant is cached. An authorized status not yet recorded therefore reads "Grant
  // Permission", and pressing the button records it.
  const MicrophoneAuthorization status = microphoneStatus();
  if (status == MicrophoneAuthorization::restricted || status == MicrophoneAuthorization::denied) {
    //: Microphone permission button - opens System Settings
    return tr("Allow Access");
  }
  //: Microphone permission button
  return tr("Grant Permission");
}

void SetupViewModel::finish() {
  // Without a service the login choice is skipped, but completion is still stored. Both writes
  // precede onFinish, so its handler already finds the setup recorded as done.
  if (startAtLogin_ && service_) service_->registerLoginItem();
  defaults_.setBool(QString::fromLatin1(SettingsKey::setupIsCompleted), true);
  defaults_.setInteger(QString::fromLatin1(SettingsKey::setupCompletedPage), 3);
  if (onFinish) onFinish();
}

MicrophoneAuthorization SetupViewModel::microphoneStatus() const {
  return permissions_ ? permissions_->probe.microphoneAuthorization() : MicrophoneAuthorization::notDetermined;
}

}  // namespace sorvane
