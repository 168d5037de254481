#pragma once
// The history panel's window: an overlay panel (floating, never focused, on every workspace) that the user moves by
// its background and resizes by its edges and corners within limits its owner sets. The limits bind only the
// user's resizing, so an animated change of the frame runs through sizes outside them. Main thread only;
// `displays` must outlive the panel.

#include "src/ui/panels/OverlayPanel.h"

#include <QSize>

#include <array>

namespace sorvane {

class HistoryPanel : public OverlayPanel {
 public:
  // The strip along each edge (and the squares at the corners) that resizes the panel.
  static constexpr int gripThickness = 4;

  HistoryPanel(platform::Displays& displays, QSize size);

  // The user's resizing keeps the size within minimum and maximum (QWIDGETSIZE_MAX: no limit).
  void setSizeLimits(QSize minimum, QSize maximum);
  QSize minimumLimit() const { return minimum_; }
  QSize maximumLimit() const { return maximum_; }

  // The frame for a resize that drags `edges` by `delta` from `start`, within the limits; the opposite edges stay.
  QRect resized(const QRect& start, Qt::Edges edges, QPoint delta) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  class Grip;

  void placeGrips();

  QSize minimum_;
  QSize maximum_{QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  std::array<Grip*, 8> grips_{};
};

}  // namespace sorvane
