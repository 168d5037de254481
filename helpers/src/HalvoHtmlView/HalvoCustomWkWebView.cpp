#include "HalvoHtmlView/HalvoCustomWkWebView.h"

#include "HalvoLog/HalvoLog.h"

#include <QChildEvent>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QMouseEvent>

namespace halvo {
namespace {

bool isHistoryButton(QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
      const auto button = static_cast<QMouseEvent*>(event)->button();
      return button == Qt::BackButton || button == Qt::ForwardButton;
    }
    default:
      return false;
  }
}

}  // namespace

HalvoCustomWkWebView::HalvoCustomWkWebView(QWidget* parent) : QWebEngineView(parent) {}

void HalvoCustomWkWebView::dragEnterEvent(QDragEnterEvent* event) {
  HLogInfo("draggingEntered");
  event->setDropAction(Qt::IgnoreAction);
  event->ignore();
}

void HalvoCustomWkWebView::dragMoveEvent(QDragMoveEvent* event) {
  HLogInfo("draggingUpdated");
  event->setDropAction(Qt::IgnoreAction);
  event->ignore();
}

// The content is drawn by a child widget that the engine creates with the page; the history buttons are taken
// from it and from the view itself before the engine sees them.
void HalvoCustomWkWebView::childEvent(QChildEvent* event) {
  if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
  QWebEngineView::childEvent(event);
}

bool HalvoCustomWkWebView::eventFilter(QObject* watched, QEvent* event) {
  if (isHistoryButton(event)) return true;
  return QWebEngineView::eventFilter(watched, event);
}

}  // namespace halvo
