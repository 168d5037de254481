/*
 * Keeps the current message, signals its writes, and for errors holds a timer that clears it.
 */
#include "src/ui/panels/SelectEditPillState.h"

namespace sorvane {

SelectEditPillState::SelectEditPillState(platform::Scheduler& scheduler, QObject* parent)
    : QObject(parent), scheduler_(scheduler) {}

SelectEditPillState::~SelectEditPillState() = default;

void SelectEditPillState::setMessage(std::optional<SelectEditMessage> message) {
  message_ = std::move(message);
  emit messageChanged();
}

void SelectEditPillState::show(const SelectEditMessage& message) {
  // The old timer goes before the new message is written; otherwise an error shown 2 s ago would
  // clear its successor 1 s from now.
  dismissTask_.reset();
  setMessage(message);
  if (message.isError) dismissTask_ = scheduler_.singleShot(kErrorDismissDelay, [this] { setMessage(std::nullopt); });
}

void SelectEditPillState::dismissUnlessError() {
  if (message_ && message_->isError) return;
  dismiss();
}

void SelectEditPillState::dismiss() {
  dismissTask_.reset();
  setMessage(std::nullopt);
}

}  // namespace sorvane
