#include "src/ui/panels/OverlayAnchorFollower.h"

#include <QEvent>

namespace sorvane {

OverlayAnchorFollower::OverlayAnchorFollower(QWidget* anchorWindow, platform::Displays& displays,
                                             std::function<void()> onChange)
    : anchor_(anchorWindow), onChange_(std::move(onChange)) {
  if (anchor_) anchor_->installEventFilter(this);
  connect(&displays, &platform::Displays::changed, this, [this] {
    if (onChange_) onChange_();
  });
}

OverlayAnchorFollower::~OverlayAnchorFollower() {
  if (anchor_) anchor_->removeEventFilter(this);
}

bool OverlayAnchorFollower::eventFilter(QObject* watched, QEvent* event) {
  if (watched == anchor_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && onChange_)
    onChange_();
  return false;
}

}  // namespace sorvane
