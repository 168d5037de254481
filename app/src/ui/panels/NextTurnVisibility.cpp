/*
 * Merges a burst of notify() calls into one read and at most one apply on a later event-loop turn.
 */
#include "src/ui/panels/NextTurnVisibility.h"

#include <QMetaObject>

namespace sorvane {

NextTurnVisibility::NextTurnVisibility(std::function<bool()> read, std::function<void(bool)> apply, bool dropRepeats)
    : read_(std::move(read)), apply_(std::move(apply)), dropRepeats_(dropRepeats) {}

void NextTurnVisibility::notify() {
  if (pending_) return;
  pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared first, so a notify() made by read_ or apply_ queues another check.
        pending_ = false;
        const bool visible = read_();
        if (dropRepeats_ && last_ == visible) return;
        last_ = visible;
        apply_(visible);
      },
      Qt::QueuedConnection);
}

}  // namespace sorvane
