#pragma once
// The select-edit pill's message. An error message dismisses itself 3 s after it was shown, on the given scheduler.
// Every write of the message is announced (messageChanged), also when the message stays the same, so that the pill
// is shown and placed again. Main thread only.

#include "platform/Scheduler.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace sorvane {

struct SelectEditMessage {
  QString text;
  bool isError = false;
  bool operator==(const SelectEditMessage&) const = default;
};

class SelectEditPillState : public QObject {
  Q_OBJECT
 public:
  static constexpr std::chrono::seconds kErrorDismissDelay{3};

  // `scheduler` must outlive the state.
  explicit SelectEditPillState(platform::Scheduler& scheduler, QObject* parent = nullptr);
  ~SelectEditPillState() override;

  const std::optional<SelectEditMessage>& message() const { return message_; }
  // Writes the message directly; the caller cancels the auto-dismiss first (cancelAutoDismiss).
  void setMessage(std::optional<SelectEditMessage> message);
  void cancelAutoDismiss() { dismissTask_.reset(); }

  // Cancels a pending dismiss, shows the message and, for an error, dismisses it after kErrorDismissDelay.
  void show(const SelectEditMessage& message);
  // Keeps an error message (it goes by itself); dismisses anything else.
  void dismissUnlessError();
  void dismiss();

 signals:
  void messageChanged();

 private:
  platform::Scheduler& scheduler_;
  std::optional<SelectEditMessage> message_;
  std::unique_ptr<platform::Timer> dismissTask_;
};

}  // namespace sorvane
