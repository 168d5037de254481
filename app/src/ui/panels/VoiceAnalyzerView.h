#pragma once
// The voice-level animation: seven thin rounded bars that rise and fall, each on its own period and phase, with an
// overall height that follows the smoothed input level. It redraws every 1/60 s on the injected clock while it is
// on screen; each time it comes on screen it starts over with a fresh clock. Main thread only; `level` and
// `scheduler` must outlive the view.

#include "src/ui/panels/AnalyzerClock.h"
#include "src/ui/panels/AnalyzerLevel.h"
#include "platform/Scheduler.h"

#include <QWidget>

#include <chrono>
#include <memory>

class QPainter;

namespace sorvane {

class VoiceAnalyzerView : public QWidget {
 public:
  static constexpr double width = 62.28;  // 6 x 9.88 + 3
  static constexpr std::chrono::nanoseconds frameInterval{16'666'667};

  VoiceAnalyzerView(AnalyzerLevel& level, platform::Scheduler& scheduler, QWidget* parent = nullptr);
  ~VoiceAnalyzerView() override;

  // Draws one frame into a canvas of `size` (the bars centred) and advances `clock`.
  static void drawFrame(QPainter& painter, QSizeF size, AnalyzerClock& clock, platform::Scheduler::TimePoint now,
                        float target);
  // The height of bar `index` (0 ... 6) at `elapsed` seconds for the display factor `amp`.
  static double barHeight(int index, double elapsed, double amp);

  bool isAnimating() const { return frameTimer_ != nullptr; }
  const AnalyzerClock& clock() const { return clock_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  AnalyzerLevel& level_;
  platform::Scheduler& scheduler_;
  AnalyzerClock clock_;
  std::unique_ptr<platform::Timer> frameTimer_;
};

}  // namespace sorvane
