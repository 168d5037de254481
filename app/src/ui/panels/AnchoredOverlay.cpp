/*
 * Creates, places, shows and hides a panel tied to an anchor window. The controller supplies the
 * building and layout steps as callbacks, and adopt() must be called from the building step for
 * the panel to appear.
 */
#include "src/ui/panels/AnchoredOverlay.h"

#include "src/ui/panels/OverlayAnchorFollower.h"
#include "src/ui/panels/OverlayPanel.h"

namespace sorvane {

AnchoredOverlay::AnchoredOverlay(platform::Displays& displays, std::function<QWidget*()> anchorWindow,
                                 std::function<void()> buildPanel, std::function<void()> layout)
    : displays_(displays),
      anchorWindow_(std::move(anchorWindow)),
      buildPanel_(std::move(buildPanel)),
      layout_(std::move(layout)) {}

AnchoredOverlay::~AnchoredOverlay() {
  // The follower goes first so that no layout runs on a panel being deleted. panel_ is null if the
  // panel was already deleted elsewhere, and deleting null does nothing.
  follower_.reset();
  delete panel_.data();
}

OverlayPanel* AnchoredOverlay::panel() const { return panel_; }

QWidget* AnchoredOverlay::anchorWindow() const { return anchorWindow_ ? anchorWindow_() : nullptr; }

void AnchoredOverlay::adopt(OverlayPanel* panel) {
  panel_ = panel;
  // The follower lives no longer than this object, nor this object longer than the controller whose layout it runs.
  follower_ = std::make_unique<OverlayAnchorFollower>(anchorWindow(), displays_, [this] {
    if (layout_) layout_();
  });
}

void AnchoredOverlay::setVisible(bool visible, const std::function<void()>& beforeLayout) {
  if (!visible) {
    if (panel_) panel_->hide();
    return;
  }
  // Building comes before the anchor check, so a panel may be made and stay unshown while there is
  // no anchor.
  if (!panel_ && buildPanel_) buildPanel_();
  QWidget* anchor = anchorWindow();
  if (!anchor || !panel_) return;
  if (beforeLayout) beforeLayout();
  if (layout_) layout_();
  panel_->orderBelow(*anchor);
}

}  // namespace sorvane
