#include "src/ui/panels/LivePreviewWindowController.h"

namespace sorvane {

LivePreviewWindowController::LivePreviewWindowController(LivePreviewState& state,
                                                         std::function<std::optional<QRect>()> anchorRect,
                                                         std::function<QWidget*()> anchorWindow)
    : state_(state), anchorRect_(std::move(anchorRect)), anchorWindow_(std::move(anchorWindow)) {}

}  // namespace sorvane
