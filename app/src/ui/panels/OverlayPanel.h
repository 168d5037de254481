#pragma once
// The window kind of the voice bar and the overlays around it: a borderless top-level window that floats above
// other windows, also above a full-screen one, on every workspace, never takes the keyboard focus, never activates
// the application, cannot be maximised, and draws nothing of its own outside its content.
//
// On X11 it is an override-redirect window (the window manager does not manage it): the window manager stacks a
// focused full-screen window above managed "above" windows, and would give a managed window the focus when clicked.
// Such a window is therefore never focused, shows on every workspace and is never maximised. It is raised only
// when the owner shows or grows it (orderFront); nothing raises it on a timer, so a screen locker stays on top.
//
//   auto* panel = new OverlayPanel(displays, {.size = {240, 32}, .movableByBackground = true});
//   panel->setContent(view);           // fills the panel
//   panel->setOutlineRadius(12);       // without a compositing manager, only the rounded card is shown
//   panel->orderFront();               // or: panel->orderBelow(*bar)
//
// The panel's own background is transparent; the content paints the chrome (fillColor, borderColor). Main thread
// only; `displays` must outlive the panel.

#include "platform/Displays.h"

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QRectF>
#include <QSize>
#include <QWidget>

#include <functional>
#include <optional>

class QPainter;

namespace sorvane {

class OverlayPanel : public QWidget {
 public:
  struct Options {
    QSize size;                        // the content size at creation
    bool movableByBackground = false;  // a press on the background and a drag move the panel
    bool ignoresMouseEvents = false;   // clicks pass through to the windows beneath
  };

  // The content view that reports right clicks: a right press calls onRightClick when set and is never passed on,
  // so no other right-click handling (a context menu) runs. Left presses go on to the panel (dragging).
  class RightClickView : public QWidget {
   public:
    explicit RightClickView(QWidget* parent = nullptr);
    std::function<void()> onRightClick;

   protected:
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
  };

  // The overlays' card: black at opacity 0.875 behind the content and a 1-point border of white at opacity 0.28.
  static QColor fillColor();
  static QColor borderColor();
  // Paints that card: `rect` filled with fillColor, rounded by `radius`, and a 1-point border inside it.
  static void paintCard(QPainter& painter, const QRectF& rect, double radius);

  OverlayPanel(platform::Displays& displays, Options options);

  // Makes `content` (the panel takes it) fill the panel. Its buttons never take the focus (made so when the panel
  // is shown).
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }
  // The corner radius of the content's card: without a compositing manager the panel is cut to that rounded
  // outline (translucent parts would show black). 0 (the default): not cut.
  void setOutlineRadius(double radius);
  // The card's own rounded rectangle, in the panel's coordinates, where the content draws a card smaller than the
  // panel (and changes it); without a compositing manager only that card is shown.
  void setOutline(const QRectF& card, double radius);

  // Shows the panel above other windows.
  void orderFront();
  // Shows the panel directly below `anchor` (another top-level window of ours), so it never covers the anchor.
  void orderBelow(QWidget& anchor);

  bool movableByBackground() const { return options_.movableByBackground; }
  bool ignoresMouseEvents() const { return options_.ignoresMouseEvents; }

  // Called after the panel has been closed (QWidget::close, or a close request from outside), so that its owner
  // can record it as hidden. An owner that goes away first sets it to null.
  std::function<void()> closed;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void applyOutline();

  platform::Displays& displays_;
  Options options_;
  QPointer<QWidget> content_;
  double outlineRadius_ = 0;
  std::optional<QRectF> outlineCard_;  // none: the whole panel
  std::optional<QPoint> dragOffset_;  // pointer minus window position, while dragging
};

}  // namespace sorvane
