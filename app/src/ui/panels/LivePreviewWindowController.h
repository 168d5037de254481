#pragma once
// The live transcript preview window: a 380-wide overlay around LivePreviewView, shown while the state asks for it
// (read on the main loop's next turn after a change; repeated equal answers do nothing), stacked directly below the
// voice bar and placed 8 above the bar's anchor rectangle, at least 8 inside the visible frame, at the height the
// view reports. It follows the bar's moves and resizes and display changes until the user drags it more than 5
// points away; it then stays where it was put (only its height follows the text) until it is shown again. Main
// thread only.

#include "src/ui/panels/AnchoredOverlay.h"
#include "src/ui/panels/LivePreviewState.h"
#include "platform/Displays.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace sorvane {

class LivePreviewView;
class NextTurnVisibility;
class OverlayPanel;

class LivePreviewWindowController : public QObject {
 public:
  static constexpr int kWidth = 380;
  static constexpr int kInitialHeight = 80;
  static constexpr double kDragThreshold = 5;

  // `anchorRect`: the bar's anchor rectangle in Qt's global pixels; `anchorWindow`: the bar panel. `state` and
  // `displays` must outlive the controller.
  LivePreviewWindowController(LivePreviewState& state, std::function<std::optional<QRect>()> anchorRect,
                              std::function<QWidget*()> anchorWindow, platform::Displays& displays);
  ~LivePreviewWindowController() override;

  LivePreviewState& state() { return state_; }
  // None until first shown.
  OverlayPanel* panel() const;
  LivePreviewView* view() const;
  bool isDetached() const { return isDetached_; }
  double contentHeight() const { return contentHeight_; }

  // Places the panel: attached over the bar, detached where it is; at the reported height.
  void layout();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildPanel();
  void heightReported(double height);
  void panelMoved();

  LivePreviewState& state_;
  std::function<std::optional<QRect>()> anchorRect_;
  platform::Displays& displays_;
  QPointer<LivePreviewView> view_;
  double contentHeight_ = 0;
  bool isDetached_ = false;
  std::optional<platform::ScreenPoint> lastLaidOutOrigin_;
  // Qt reports the panel's move from inside setGeometry(), before lastLaidOutOrigin_ is stored: moves while this
  // is set are the controller's own.
  bool layingOut_ = false;
  std::unique_ptr<NextTurnVisibility> visibility_;
  AnchoredOverlay overlay_;  // last: its panel goes first
};

}  // namespace sorvane
