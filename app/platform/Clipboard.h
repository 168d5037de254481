#pragma once
// The desktop's clipboard (on X11 the CLIPBOARD selection) as plain text.
//
// Thread-safety: main thread only (the clipboard owner answers other clients' reads from the main event loop).

#include <QString>

#include <functional>

namespace sorvane::platform {

class Clipboard {
 public:
  virtual ~Clipboard() = default;

  // Replaces the clipboard's contents with `text` as plain text; the previous contents are gone.
  virtual void setText(const QString& text) = 0;

  // Puts `text` also into the PRIMARY selection (what xterm-like terminals paste with Shift+Insert).
  virtual void setSelectionText(const QString& text) = 0;

  // The clipboard's text as this process sees it now (empty when it holds none).
  virtual QString text() const = 0;

  // `listener` is called on the main thread each time another client reads the text this process put on the
  // clipboard (or into PRIMARY), until removeReadListener() with the returned id. Several listeners may be registered (each
  // ClipboardService instance has one).
  virtual int addReadListener(std::function<void()> listener) = 0;
  virtual void removeReadListener(int id) = 0;
};

}  // namespace sorvane::platform
