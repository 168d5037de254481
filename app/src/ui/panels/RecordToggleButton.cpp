/*
 * Shows the app state as a record or stop button. Both setters ignore an unchanged value and
 * otherwise go through refresh, which derives the enabled state, tooltip and pulse from the stored
 * fields. While the pulse moves, each step requests a repaint, and paintEvent reads its current
 * value.
 */
#include "src/ui/panels/RecordToggleButton.h"

#include "src/ui/panels/BarPalette.h"

#include <QPainter>

using namespace std::chrono_literals;

namespace sorvane {

RecordToggleButton::RecordToggleButton(QWidget* parent)
    : BarButton(side, side, parent), pulse_(1000ms, [this] { update(); }, this) {
  // Applies the initial loading state, so the button starts disabled.
  refresh();
}

bool RecordToggleButton::isRecording() const {
  return appState_.kind == AppState::Kind::recording || appState_.kind == AppState::Kind::handsFreeRecording;
}

void RecordToggleButton::setAppState(const AppState& state) {
  if (state == appState_) return;
  appState_ = state;
  refresh();
}

void RecordToggleButton::setAllowsDecorativeMotion(bool allowed) {
  if (allowed == allowsDecorativeMotion_) return;
  allowsDecorativeMotion_ = allowed;
  refresh();
}

void RecordToggleButton::refresh() {
  const AppState::Kind kind = appState_.kind;
  setEnabled(kind == AppState::Kind::idle || isRecording());
  //: Voice bar button
  setToolTip(isRecording() ? tr("Stop and transcribe") : tr("Start recording"));
  // setRunning ignores a repeated value, so going from recording to handsFreeRecording does not
  // restart the pulse.
  pulse_.setRunning(allowsDecorativeMotion_ && isRecording());
  update();
}

void RecordToggleButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool recognizing = appState_.kind == AppState::Kind::recognizing;
  const bool recording = isRecording();
  const double pulse = pulse_.value();
  const QPointF c = QRectF(rect()).center();
  p.setOpacity(recognizing ? 0.45 : 1.0);
  p.translate(c);
  // A full pulse gives 0.93. The painter's origin is already at the centre, so the button shrinks
  // towards its middle.
  const double scale = 1.0 - 0.07 * pulse;
  p.scale(scale, scale);
  p.setPen(Qt::NoPen);
  // glow
  if (pulse > 0) {
    // Radius 12 against the disc's 10 leaves a rim around it. It is also drawn after recording
    // ends, fading while the pulse settles.
    p.setBrush(bar::accentBlue(0.45 * pulse));
    p.drawEllipse(QPointF(0, 0), side / 2.0, side / 2.0);
  }
  // disc and its ring, stroked inside the 20-point disc
  const QColor discFill = recording ? bar::recordingBlue() : bar::white(hoverMix(0, 0.09));
  if (discFill.alphaF() > 0) {
    p.setBrush(discFill);
    p.drawEllipse(QPointF(0, 0), 10, 10);
  }
  if (!recording) {
    const double ring = recognizing ? 0.18 : hoverMix(0.6, 0.8);
    const double lineWidth = 1.455;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(bar::white(ring), lineWidth));
    // The radius is 10 - 0.7275 = 9.2725, which puts the stroke's outer edge at exactly 10.
    p.drawEllipse(QPointF(0, 0), 10 - lineWidth / 2, 10 - lineWidth / 2);
    p.setPen(Qt::NoPen);
  }
  // glyph
  if (recording) {
    p.setBrush(bar::white(1));
    p.drawRoundedRect(QRectF(-4, -4, 8, 8), 1.5, 1.5);
  } else {
    p.setBrush(bar::white(recognizing ? 0.25 : hoverMix(0.6, 1.0)));
    p.drawEllipse(QPointF(0, 0), 4, 4);
  }
}

}  // namespace sorvane
