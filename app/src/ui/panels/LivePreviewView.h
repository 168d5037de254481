#pragma once
// The live preview's card, 380 points wide: the recognised text (or a dimmed "Listening…") in a scroll area that
// grows with the text from one line up to the state's line limit and scrolls beyond it, a hide button, and one line
// with the status or else the target application and the microphone. Texts are outside input and shown as plain
// text. After each change of the state the view lays itself out and reports the card's height (onHeightChange) when
// it changed. Main thread only; `state` must outlive the view.

#include "src/ui/panels/LivePreviewState.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;

namespace sorvane {

class SelectableTextView;

class LivePreviewView : public QWidget {
 public:
  static constexpr int kWidth = 380;
  static constexpr double cardRadius = 12;

  explicit LivePreviewView(const LivePreviewState& state, QWidget* parent = nullptr);

  std::function<void()> onClose;
  std::function<void(double height)> onHeightChange;

  // The height of one line of the text (U+3042 as the text view lays it out, rounded up).
  double singleLineHeight() const { return singleLineHeight_; }
  // The height of the whole text at the text area's width.
  double textHeight() const { return textHeight_; }
  // The text area's height: between one line and maxLines lines, as high as the text in between.
  double textAreaHeight() const;
  double cardHeight() const { return cardHeight_; }

  SelectableTextView* textView() const { return text_; }
  QLabel* statusLabel() const { return status_; }
  QLabel* appLabel() const { return app_; }
  QLabel* deviceLabel() const { return device_; }
  QScrollArea* scrollArea() const { return scroll_; }
  QToolButton* hideButton() const { return hide_; }

  // Re-reads the state, lays out and reports the height (run on every change of the state).
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  const LivePreviewState& state_;
  QScrollArea* scroll_;
  SelectableTextView* text_;
  QToolButton* hide_;
  QLabel* status_;
  QWidget* names_;
  QLabel* app_;
  QLabel* device_;
  double singleLineHeight_ = 0;
  double textHeight_ = 0;
  double cardHeight_ = 0;
};

}  // namespace sorvane
