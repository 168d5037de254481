/*
 * The three adapters hold references and pass calls straight through, so none of them owns or
 * copies a service. Text delivery also carries news the other way: the clipboard service's
 * deliveryStopped signal reaches whatever callback onDeliveryStopped holds. The microphone adapter
 * draws on two sources, the probe for the authorisation state and the permission service for
 * opening the settings page.
 */
#pragma once
// The delivery area's services seen through the delegate's seams: recognised text delivered by paste or typing,
// plain copies for the history panel, and the microphone authorisation with its settings page. The adapters
// forward to services that outlive them.

#include "src/delivery/ClipboardService.h"
#include "src/delivery/PermissionService.h"
#include "src/shell/ClipboardCopying.h"
#include "src/shell/MicrophoneAccess.h"
#include "src/shell/TextDelivery.h"
#include "platform/PermissionProbe.h"

namespace sorvane {

class TextDeliveryAdapter final : public TextDelivery {
 public:
  // The lambda captures `this` and is connected without a receiver object, so Qt would not drop it
  // when the adapter dies; the destructor cuts it through connection_. The callback is looked up
  // when the signal fires, so it can be set after construction, and an empty one is skipped.
  explicit TextDeliveryAdapter(delivery::ClipboardService& clipboard) : clipboard_(clipboard) {
    connection_ = QObject::connect(&clipboard_, &delivery::ClipboardService::deliveryStopped, [this] {
      if (onDeliveryStopped) onDeliveryStopped();
    });
  }
  ~TextDeliveryAdapter() override { QObject::disconnect(connection_); }
  // A copy would hold the same connection handle, and destroying it would cut off the original's
  // notifications.
  TextDeliveryAdapter(const TextDeliveryAdapter&) = delete;
  TextDeliveryAdapter& operator=(const TextDeliveryAdapter&) = delete;
  void copyAndPaste(const QString& text, std::optional<DictationStages> stages) override {
    clipboard_.copyAndPaste(text, std::move(stages));
  }
  void typeText(const QString& text, std::optional<DictationStages> stages) override {
    clipboard_.typeText(text, std::move(stages));
  }
  void readCaretAhead() override { clipboard_.readCaretAhead(); }

 private:
  delivery::ClipboardService& clipboard_;
  QMetaObject::Connection connection_;
};

class ClipboardCopyAdapter final : public ClipboardCopying {
 public:
  explicit ClipboardCopyAdapter(delivery::ClipboardService& clipboard) : clipboard_(clipboard) {}
  void copy(const QString& text) override { clipboard_.copy(text); }

 private:
  delivery::ClipboardService& clipboard_;
};

class MicrophoneAccessAdapter final : public MicrophoneAccess {
 public:
  MicrophoneAccessAdapter(delivery::PermissionService& permissions, platform::PermissionProbe& probe)
      : permissions_(permissions), probe_(probe) {}
  bool isMicrophoneAuthorized() const override {
    // Any state other than authorized counts as no; nothing is cached here, so each call asks the
    // probe again.
    return probe_.microphoneAuthorization() == platform::MicrophoneAuthorization::authorized;
  }
  void openMicrophoneSettings() override { permissions_.openMicrophoneSettings(); }

 private:
  delivery::PermissionService& permissions_;
  platform::PermissionProbe& probe_;
};

}  // namespace sorvane
