#include "src/ui/panels/SelectEditPillState.h"

namespace sorvane {

SelectEditPillState::SelectEditPillState(QObject* parent) : QObject(parent) {
  autoDismiss_.setSingleShot(true);
  connect(&autoDismiss_, &QTimer::timeout, this, [this] { setMessage(std::nullopt); });
}

void SelectEditPillState::setMessage(std::optional<SelectEditMessage> message) {
  if (message_ == message) return;
  message_ = std::move(message);
  emit messageChanged();
}

void SelectEditPillState::show(const SelectEditMessage& message) {
  autoDismiss_.stop();
  setMessage(message);
  if (message.isError) autoDismiss_.start(kErrorDismissMs);
}

void SelectEditPillState::dismissUnlessError() {
  if (message_ && message_->isError) return;
  dismiss();
}

void SelectEditPillState::dismiss() {
  autoDismiss_.stop();
  setMessage(std::nullopt);
}

}  // namespace sorvane
