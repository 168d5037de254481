/*
 * Writes and reads the clipboard through Qt and, on X11, tells listeners when a client asks this
 * process for the text. The constructor looks up the atoms to compare with and installs a native
 * event filter. The filter only observes: it picks out matching selection requests and queues a
 * call to the listeners, leaving the answer to Qt.
 */
#include "platform/linux/QtClipboard.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sorvane::platform {

namespace {

std::uint32_t internAtom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  // Without a reply the result is 0, which is no valid atom; callers take it as missing.
  if (!reply) return 0;
  const std::uint32_t atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

QtClipboard::QtClipboard() {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return;  // not on X11: reads are not seen, a paste holds for its time limit
  xcb_connection_t* connection = x11->connection();
  clipboardAtom_ = internAtom(connection, "CLIPBOARD");
  for (const char* target : {"UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT", "text/plain", "text/plain;charset=utf-8"})
    if (std::uint32_t atom = internAtom(connection, target)) textTargets_.push_back(atom);
  QCoreApplication::instance()->installNativeEventFilter(this);
}

QtClipboard::~QtClipboard() {
  if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void QtClipboard::setText(const QString& text) { QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard); }

void QtClipboard::setSelectionText(const QString& text) {
  // Does nothing where the platform has no primary selection.
  if (QGuiApplication::clipboard()->supportsSelection()) QGuiApplication::clipboard()->setText(text, QClipboard::Selection);
}

QString QtClipboard::text() const { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }

int QtClipboard::addReadListener(std::function<void()> listener) {
  // Ids start at 1 and are not reused after a removal, so an old id cannot remove a newer
  // listener.
  listeners_[++lastId_] = std::move(listener);
  return lastId_;
}

void QtClipboard::removeReadListener(int id) { listeners_.erase(id); }

bool QtClipboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || clipboardAtom_ == 0) return false;
  auto* event = static_cast<xcb_generic_event_t*>(message);
  // The mask strips the bit that marks events sent by another client: 158 becomes 30,
  // XCB_SELECTION_REQUEST.
  if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST) return false;
  auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
  if (request->selection != clipboardAtom_ && request->selection != XCB_ATOM_PRIMARY) return false;
  // Clients often ask for the list of offered formats (TARGETS) before the text. That request
  // stops here, so it does not count as a read.
  if (std::find(textTargets_.begin(), textTargets_.end(), request->target) == textTargets_.end()) return false;
  // Qt answers the request after this filter returns; the listener must see the answered read, not race it.
  QMetaObject::invokeMethod(
      this,
      [this] {
        const auto listeners = listeners_;  // a listener may remove itself
        // The loop walks the copy but checks the live map, so a listener removed by an earlier one
        // in the same round is not called.
        for (const auto& [id, listener] : listeners)
          if (listeners_.count(id)) listener();
      },
      Qt::QueuedConnection);
  // False passes the event on; returning true would keep Qt from answering the request.
  return false;
}

}  // namespace sorvane::platform
