#pragma once
// The live transcript preview window, anchored to the voice bar. A placeholder window until the panels are built.
// Main thread only.

#include "src/ui/panels/LivePreviewState.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

namespace sorvane {

class LivePreviewWindowController {
 public:
  LivePreviewWindowController(LivePreviewState& state, std::function<std::optional<QRect>()> anchorRect,
                              std::function<QWidget*()> anchorWindow);

  LivePreviewState& state() { return state_; }
  std::optional<QRect> anchorRect() const { return anchorRect_ ? anchorRect_() : std::nullopt; }
  QWidget* anchorWindow() const { return anchorWindow_ ? anchorWindow_() : nullptr; }

 private:
  LivePreviewState& state_;
  std::function<std::optional<QRect>()> anchorRect_;
  std::function<QWidget*()> anchorWindow_;
};

}  // namespace sorvane
