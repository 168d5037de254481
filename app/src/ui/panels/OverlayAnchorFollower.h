#pragma once
// Tells an overlay to re-place itself whenever the window it hangs from (its anchor, in practice the voice bar)
// moves or resizes, and whenever the displays change:
//
//   follower_ = std::make_unique<OverlayAnchorFollower>(bar, displays, [self = QPointer(this)] {
//     if (self) self->layout();
//   });
//
// The anchor's moves and resizes run `onChange` at once (Qt sends them from inside move(), resize() and
// setGeometry()); a display change runs it on a later turn of the event loop. Without an anchor it reports display
// changes only. The follower keeps the anchor it was given for its whole life and never reads its frame itself.
// Destroying it ends both subscriptions. Main thread only; `displays` must outlive it.

#include "platform/Displays.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

namespace sorvane {

// The display of an overlay hanging from `anchorWindow`: the one holding most of the anchor, else of `panel`, else
// the first display; none without displays.
std::optional<platform::Display> overlayDisplay(platform::Displays& displays, QWidget* anchorWindow, QWidget& panel);

// Places `panel` at `size` where `origin` puts it over the anchor rectangle (`anchorPixels`, Qt's global pixels) on
// the display holding most of `anchorWindow`, else of the panel, else the first display. Nothing without an anchor
// rectangle or a display (overlayDisplay).
void placeOverAnchor(QWidget& panel, platform::Displays& displays, const std::optional<QRect>& anchorPixels,
                     QWidget* anchorWindow, QSize size,
                     platform::ScreenPoint (*origin)(const platform::ScreenRect& anchor,
                                                     const platform::ScreenRect& visible));

class OverlayAnchorFollower : public QObject {
 public:
  OverlayAnchorFollower(QWidget* anchorWindow, platform::Displays& displays, std::function<void()> onChange);
  ~OverlayAnchorFollower() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> anchor_;
  std::function<void()> onChange_;
};

}  // namespace sorvane
