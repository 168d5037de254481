#pragma once
// The notice balloon around BalloonView: a 380 x 100 overlay that clicks pass through, shown while the voice bar
// state says so (checked on the main loop's next turn after a change; repeated changes that leave the answer as it
// was do nothing), placed 8 points above the bar's anchor rectangle and at least 8 inside the visible frame, stacked
// directly below the bar, and re-placed whenever the bar moves or resizes or the displays change. Main thread only.

#include "src/core/AppSettings.h"
#include "src/ui/panels/AnchoredOverlay.h"
#include "src/ui/panels/VoiceBarState.h"
#include "platform/Displays.h"

#include <QObject>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace sorvane {

class NextTurnVisibility;
class OverlayPanel;

class BalloonWindowController : public QObject {
 public:
  static constexpr QSize size{380, 100};
  static constexpr double gap = 8;
  static constexpr double margin = 8;

  // `anchorRect`: the bar's anchor rectangle in Qt's global pixels; `anchorWindow`: the bar panel.
  BalloonWindowController(VoiceBarState& state, const AppSettings& settings, platform::Displays& displays,
                          std::function<std::optional<QRect>()> anchorRect, std::function<QWidget*()> anchorWindow);
  ~BalloonWindowController() override;

  void startObserving();
  // None until first shown.
  OverlayPanel* panel() const;
  void layout();

 private:
  void buildPanel();

  VoiceBarState& state_;
  const AppSettings& settings_;
  platform::Displays& displays_;
  std::function<std::optional<QRect>()> anchorRect_;
  std::unique_ptr<NextTurnVisibility> visibility_;
  AnchoredOverlay overlay_;  // last: its panel goes first
};

}  // namespace sorvane
