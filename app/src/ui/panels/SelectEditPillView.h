#pragma once
// The select-edit pill's content: the message on one line, centred, cut in the middle with an ellipsis when it is
// longer than the pill, pink for an error and white otherwise, on the overlays' rounded card. Nothing without a
// message. The text is outside input and is drawn as plain text. Main thread only; `state` must outlive the view.

#include "src/ui/panels/SelectEditPillState.h"

#include <QFont>
#include <QWidget>

namespace sorvane {

class SelectEditPillView : public QWidget {
 public:
  static constexpr double cardRadius = 12;

  explicit SelectEditPillView(const SelectEditPillState& state, QWidget* parent = nullptr);

  static QFont textFont();
  static QColor errorColor();
  // The line as drawn in the view's current width: the message, elided in the middle; empty without a message.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const SelectEditPillState& state_;
};

}  // namespace sorvane
