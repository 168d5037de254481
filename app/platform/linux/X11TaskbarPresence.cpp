/*
 * Asks the window manager to add or remove the skip-taskbar and skip-pager states of this
 * application's windows. setShown stores the flag and applies it at once to the visible top-level
 * widgets, while an application-wide event filter catches windows shown later and applies it
 * through a queued call. Both paths end in apply, which reads the flag when it runs, so a queued
 * call follows the latest setting.
 */
#include "platform/linux/X11TaskbarPresence.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <xcb/xcb.h>

namespace sorvane::platform {

namespace {
// The connection belongs to Qt and must not be closed here. Null without an application object or
// on another platform plugin.
xcb_connection_t* x11Connection() {
  auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 ? x11->connection() : nullptr;
}

// A blocking round trip. The 0 lets the server create a missing atom, so XCB_ATOM_NONE means that
// the request failed.
xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(qstrlen(name)), name), nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t result = reply->atom;
  free(reply);
  return result;
}
}  // namespace

X11TaskbarPresence::X11TaskbarPresence(QObject* parent) : QObject(parent) {
  if (qApp) qApp->installEventFilter(this);
}

X11TaskbarPresence::~X11TaskbarPresence() {
  // The application object may already be gone when this one is destroyed.
  if (qApp) qApp->removeEventFilter(this);
}

void X11TaskbarPresence::setShown(bool shown) {
  if (shown_ == shown) return;
  shown_ = shown;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    // Hidden windows are left out: with the flag off, their next Show event brings them to apply.
    if (window->isVisible()) apply(window);
  }
}

bool X11TaskbarPresence::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->isWindow() && !shown_) {
      // After the window is mapped: the window manager then takes the state from a client message.
      QPointer<QWidget> window(widget);
      // Either object may die before the queued call runs: Qt drops the call with its context
      // object, and the QPointer turns null with the widget.
      QMetaObject::invokeMethod(
          this, [this, window] {
            if (window && window->isVisible()) apply(window);
          },
          Qt::QueuedConnection);
    }
  }
  return false;
}

void X11TaskbarPresence::apply(QWidget* window) const {
  // Floating panels and menus never appear in the taskbar; only ordinary windows follow the policy.
  const Qt::WindowType type = window->windowType();
  if (type != Qt::Window && type != Qt::Dialog) return;
  xcb_connection_t* connection = x11Connection();
  // The handle is tested before winId(), which would otherwise create a native window as a side
  // effect.
  if (!connection || !window->windowHandle()) return;
  const xcb_window_t id = static_cast<xcb_window_t>(window->winId());
  const xcb_atom_t state = atom(connection, "_NET_WM_STATE");
  const xcb_atom_t skipTaskbar = atom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
  const xcb_atom_t skipPager = atom(connection, "_NET_WM_STATE_SKIP_PAGER");
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  if (state == XCB_ATOM_NONE || !screen) return;

  // The EWMH request to change a mapped window's state: 1 adds, 0 removes, then the two properties and the source
  // (1: a normal application).
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = id;
  message.type = state;
  // The states say "skip", so the value is the opposite of the flag: setShown(false) sends 1.
  message.data.data32[0] = shown_ ? 0 : 1;
  message.data.data32[1] = skipTaskbar;
  message.data.data32[2] = skipPager;
  message.data.data32[3] = 1;
  // The window manager listens on the root window with these masks; an event sent to the window
  // itself would not reach it.
  xcb_send_event(connection, 0, screen->root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&message));
  xcb_flush(connection);
}

}  // namespace sorvane::platform
