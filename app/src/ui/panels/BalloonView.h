#pragma once
// The content of the notice balloon: a dark rounded card at the bottom centre of the view holding either the notice
// (plain text, wrapped over at most the lines the balloon holds, then cut with an ellipsis) or, without a notice,
// the two-line key hint "Hold <push key> to talk" / "<hands-free key> for hands-free" read from the settings at each
// paint. Main thread only; `state` and `settings` must outlive the view.

#include "src/core/AppSettings.h"
#include "src/ui/panels/VoiceBarState.h"

#include <QStringList>

#include <functional>
#include <QWidget>

namespace sorvane {

class BalloonView : public QWidget {
 public:
  static constexpr int maxTextWidth = 356;  // the balloon's 380 less the card's insets

  BalloonView(VoiceBarState& state, const AppSettings& settings, QWidget* parent = nullptr);

  // The lines the card shows now (each one line wide at most maxTextWidth).
  QStringList lines() const;
  // The card's rectangle in the view, and its corner radius.
  QRectF cardRect() const;
  static constexpr double cardRadius = 12;
  // Runs when the card may have changed (the state changed or the view was resized).
  std::function<void()> onCardChanged;

  // `text` broken into lines of at most `width` pixels in `font`, at most `maxLines` of them; the last is cut with
  // an ellipsis when more text follows.
  static QStringList wrap(const QString& text, const QFont& font, double width, int maxLines);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int maxLines() const;

  VoiceBarState& state_;
  const AppSettings& settings_;
};

}  // namespace sorvane
