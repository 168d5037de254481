#pragma once
// The message window's web view: it refuses drags over its content, and the mouse's back and forward buttons do not
// navigate.

#include <QWebEngineView>

namespace halvo {

class HalvoCustomWkWebView : public QWebEngineView {
  Q_OBJECT
 public:
  explicit HalvoCustomWkWebView(QWidget* parent = nullptr);

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void childEvent(QChildEvent* event) override;
};

}  // namespace halvo
