#pragma once
// The voice bar's record/stop button: a white dot on a faint disc while not recording (dimmed while recognizing), a
// white square on a blue disc while recording, breathing (scale 0.93 and a blue glow) while recording with
// decorative motion allowed. It takes clicks only while idle or recording, inside the circle of its 24-point frame.
// Main thread only.

#include "src/core/Types.h"
#include "src/ui/panels/BarButton.h"
#include "src/ui/panels/PulseAnimation.h"

namespace sorvane {

class RecordToggleButton : public BarButton {
 public:
  static constexpr int side = 24;

  explicit RecordToggleButton(QWidget* parent = nullptr);

  void setAppState(const AppState& state);
  void setAllowsDecorativeMotion(bool allowed);
  bool isPulsing() const { return pulse_.isRunning(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool isRecording() const;
  void refresh();

  AppState appState_ = AppState::of(AppState::Kind::loading);
  bool allowsDecorativeMotion_ = true;
  PulseAnimation pulse_;
};

}  // namespace sorvane
