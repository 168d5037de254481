#pragma once
// The voice bar's still bars while not recording: seven short rounded bars, grey, or blue at 0.36 while the speech
// is being recognized, then stretching vertically (up to 2.4 times) in a 0.55 s breath when decorative motion is
// allowed. Main thread only.

#include "src/ui/panels/PulseAnimation.h"

#include <QWidget>

namespace sorvane {

class DecorBarsView : public QWidget {
 public:
  explicit DecorBarsView(QWidget* parent = nullptr);

  void set(bool isRecognizing, bool allowsDecorativeMotion);
  bool isRecognizing() const { return recognizing_; }
  bool isPulsing() const { return pulse_.isRunning(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool recognizing_ = false;
  bool motion_ = true;
  PulseAnimation pulse_;
};

}  // namespace sorvane
