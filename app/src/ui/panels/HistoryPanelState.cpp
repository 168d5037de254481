/*
 * Each setter ignores an equal value, which spares the views a rebuild, and stores a new one
 * before emitting, so that slots read the new state.
 */
#include "src/ui/panels/HistoryPanelState.h"

namespace sorvane {

void HistoryPanelState::setVisible(bool visible) {
  if (isVisible_ == visible) return;
  isVisible_ = visible;
  emit visibleChanged(visible);
}

void HistoryPanelState::setCollapsed(bool collapsed) {
  if (isCollapsed_ == collapsed) return;
  isCollapsed_ = collapsed;
  emit collapsedChanged(collapsed);
}

void HistoryPanelState::setRecords(QList<TranscriptionRecord> records) {
  if (records_ == records) return;
  records_ = std::move(records);
  emit recordsChanged();
}

}  // namespace sorvane
