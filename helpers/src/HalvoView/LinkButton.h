#pragma once
// A push button whose title is drawn in the palette's link colour. A button without a title draws as usual.

#include <QPushButton>

namespace halvo {

class LinkButton : public QPushButton {
  Q_OBJECT

 public:
  explicit LinkButton(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace halvo
