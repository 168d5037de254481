#pragma once
// The content of the voice bar: a dark capsule drawn at the bottom centre of the view, 240 x 32 (56 x 10 while the
// state says compact), holding from left to right the record/stop button, a centre area (a status text, the
// voice-level animation or still bars) and the live-preview, microphone, history and settings buttons. It shows
// only what the state holds and reports clicks only through its closures (an unset closure: the click does
// nothing). While compact the row is hidden and takes no clicks. Hovering the view reports the pointer to the state.
// Main thread only; `state` and `scheduler` must outlive the view.

#include "src/ui/panels/VoiceBarState.h"
#include "platform/Scheduler.h"

#include <QSize>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QLabel;

namespace sorvane {

class DecorBarsView;
class PillIconButton;
class RecordToggleButton;
class VoiceAnalyzerView;

class VoiceBarView : public QWidget {
 public:
  static constexpr QSize fullSize{240, 32};
  static constexpr QSize compactSize{56, 10};

  VoiceBarView(VoiceBarState& state, platform::Scheduler& scheduler, QWidget* parent = nullptr);

  std::function<void()> onToggleRecording;
  std::function<void()> onToggleLivePreview;
  std::function<void()> onOpenMicrophoneMenu;
  std::function<void()> onToggleHistory;
  std::function<void()> onOpenSettings;
  // Runs whenever the drawn capsule changes, with its rectangle in the view.
  std::function<void(const QRectF& capsule)> onCapsuleChanged;

  // The bar's drawn rectangle in the view, at the bottom centre: 240 x 32, or 56 x 10 while the state says compact.
  // With decorative motion allowed the change is animated over 0.1 s (ease-out growing, ease-in-out shrinking) and
  // the row fades (0.14 s in, 0.12 s out); otherwise both change at once. The row takes no clicks while compact.
  QRect barRect() const;
  QRectF capsuleRect() const;

  // For tests and pictures.
  RecordToggleButton* recordButton() const { return record_; }
  PillIconButton* livePreviewButton() const { return livePreview_; }
  PillIconButton* microphoneButton() const { return microphone_; }
  PillIconButton* historyButton() const { return history_; }
  PillIconButton* settingsButton() const { return settings_; }
  QLabel* statusLabel() const { return status_; }
  const QString& statusText() const { return statusText_; }
  DecorBarsView* decorBars() const { return decor_; }
  VoiceAnalyzerView* analyzer() const { return analyzer_; }
  QWidget* row() const { return row_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void refresh();
  void applyCompact(bool compact, bool animate);
  void layoutRow();

  VoiceBarState& state_;
  std::optional<bool> compactShown_;
  QSizeF shownSize_{fullSize};
  QVariantAnimation sizeAnimation_;
  QVariantAnimation rowFade_;
  QGraphicsOpacityEffect* rowOpacity_;
  QWidget* row_;
  RecordToggleButton* record_;
  QWidget* centre_;
  QLabel* status_;
  QString statusText_;
  DecorBarsView* decor_;
  VoiceAnalyzerView* analyzer_;
  PillIconButton* livePreview_;
  PillIconButton* microphone_;
  PillIconButton* history_;
  PillIconButton* settings_;
};

}  // namespace sorvane
