#pragma once
// The life of an overlay that hangs from the voice bar, shared by its controllers: it owns the panel (made on first
// show, by the controller's `buildPanel`, which hands it over with adopt()) and the follower that re-places it
// whenever the bar moves or resizes or the displays change; it shows the panel directly below the bar.
//
//   overlay_(displays, std::move(anchorWindow), [this] { buildPanel(); }, [this] { layout(); })
//   ...
//   void Controller::buildPanel() { auto* panel = new OverlayPanel(...); ...; overlay_.adopt(panel); }
//   void Controller::setVisible(bool visible) { overlay_.setVisible(visible); }
//
// Destroying it ends the following, then deletes the panel: a controller declares it after every member the
// panel's content uses. Main thread only; `displays` must outlive it.

#include "platform/Displays.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace sorvane {

class OverlayAnchorFollower;
class OverlayPanel;

class AnchoredOverlay {
 public:
  // `anchorWindow`: the bar panel (none while it returns null or is empty); `buildPanel`: makes the panel and hands
  // it over with adopt(); `layout`: places the panel.
  AnchoredOverlay(platform::Displays& displays, std::function<QWidget*()> anchorWindow,
                  std::function<void()> buildPanel, std::function<void()> layout);
  ~AnchoredOverlay();
  AnchoredOverlay(const AnchoredOverlay&) = delete;
  AnchoredOverlay& operator=(const AnchoredOverlay&) = delete;

  // None until first shown.
  OverlayPanel* panel() const;
  // The bar panel now, or null.
  QWidget* anchorWindow() const;

  // Takes `panel` and from now on lays it out whenever the anchor window (as it is now) moves or resizes, and
  // whenever the displays change.
  void adopt(OverlayPanel* panel);

  // Not visible: hides the panel if there is one. Visible: builds the panel if there is none; then, when there is
  // an anchor window, runs `beforeLayout` (when given), lays the panel out and shows it directly below the anchor.
  void setVisible(bool visible, const std::function<void()>& beforeLayout = {});

 private:
  platform::Displays& displays_;
  std::function<QWidget*()> anchorWindow_;
  std::function<void()> buildPanel_;
  std::function<void()> layout_;
  QPointer<OverlayPanel> panel_;
  std::unique_ptr<OverlayAnchorFollower> follower_;
};

}  // namespace sorvane
