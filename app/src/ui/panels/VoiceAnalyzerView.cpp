/*
 * Draws a row of bars whose heights follow sine arches scaled by a level. While the view is shown,
 * a repeating timer asks for repaints, and each paint reads the current time and level and passes
 * them to drawFrame(). That function advances the clock and asks barHeight() for the height of
 * each bar. The clock therefore moves when a frame is painted, not when the timer fires.
 */
#include "src/ui/panels/VoiceAnalyzerView.h"

#include "src/ui/panels/BarPalette.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace sorvane {

namespace {

struct Bar {
  double base;
  double phase;
  double period;
};

constexpr std::array<Bar, 7> kBars{{{8, 0.00, 0.60},
                                    {10, 0.12, 0.64},
                                    {11, 0.24, 0.68},
                                    {13, 0.08, 0.72},
                                    {4, 0.20, 0.76},
                                    {4, 0.16, 0.80},
                                    {7, 0.04, 0.84}}};
constexpr double kBarWidth = 3;
constexpr double kPitch = 9.88;
constexpr double kMinHeight = 2;
constexpr double kCorner = 1.5;

}  // namespace

VoiceAnalyzerView::VoiceAnalyzerView(AnalyzerLevel& level, platform::Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), level_(level), scheduler_(scheduler) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

VoiceAnalyzerView::~VoiceAnalyzerView() = default;

// The height swings between a low that depends on the bar alone and a high that grows with amp.
// Bar 0 at amp 1 has low 2.4 and high 13.6: at 0 s it is 2.4 high, at 0.3 s (half its period)
// 13.6. `index` is not checked.
double VoiceAnalyzerView::barHeight(int index, double elapsed, double amp) {
  const Bar& bar = kBars[std::size_t(index)];
  const double t = (elapsed - bar.phase) / bar.period;
  // Taking off the floor leaves a fraction from 0 to 1 even when t is negative, before the bar's
  // phase is reached, so the sine does not go below 0.
  const double s = std::sin(std::numbers::pi * (t - std::floor(t)));
  const double low = std::max(bar.base * 0.3, kMinHeight);
  const double high = amp * bar.base * 1.7;
  // At amp 0 the high is 0 and the middle of the arch would vanish; the minimum keeps the bar
  // visible.
  return std::max(low + (high - low) * s, kMinHeight);
}

void VoiceAnalyzerView::drawFrame(QPainter& painter, QSizeF size, AnalyzerClock& clock,
                                  platform::Scheduler::TimePoint now, float target) {
  const double amp = clock.update(now, target);
  const double elapsed = clock.elapsed(now);
  const double x0 = (size.width() - width) / 2;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  static const QColor blue = bar::accentBlue(0.92);
  static const QColor cyan = bar::analyzerCyan(0.85);
  for (int i = 0; i < int(kBars.size()); ++i) {
    const double h = barHeight(i, elapsed, amp);
    painter.setBrush(i % 2 == 0 ? blue : cyan);
    painter.drawRoundedRect(QRectF(x0 + i * kPitch, (size.height() - h) / 2, kBarWidth, h), kCorner, kCorner);
  }
}

void VoiceAnalyzerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(painter, size(), clock_, scheduler_.now(), level_.amplitude);
}

void VoiceAnalyzerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  clock_ = AnalyzerClock();
  frameTimer_ = scheduler_.repeating(frameInterval, [this] { update(); });
}

void VoiceAnalyzerView::hideEvent(QHideEvent* event) {
  // Dropping the handle ends the repaints while hidden and makes isAnimating() false.
  frameTimer_.reset();
  QWidget::hideEvent(event);
}

}  // namespace sorvane
