#pragma once
// Synthetic keyboard input into the window that has the keyboard focus.
//
// A delivery starts with beginDelivery(), which takes the window that has the focus then as its target; every
// later send first checks that the target still has the focus and sends nothing when it has not (the user
// switched windows, or the target closed), failing with `targetChanged`.
//
// Thread-safety: an instance is used from one thread at a time; the delivery service calls it from its own
// worker thread, never from the main thread, so a slow X server never stalls the user interface.

#include "common/Expected.h"

#include <QString>

#include <functional>
#include <optional>

namespace sorvane::platform {

struct SendError {
  QString message;
  bool targetChanged = false;  // nothing was sent: the delivery's target no longer has the focus
};

class KeySender {
 public:
  virtual ~KeySender() = default;

  // Takes the window that has the keyboard focus now as the target of the sends that follow.
  virtual void beginDelivery() = 0;

  // The paste shortcut sendPaste() would send into the focused window now: "Ctrl+V", "Ctrl+Shift+V" (terminals)
  // or "Shift+Insert" (xterm and the rxvt family, which paste the PRIMARY selection); none when it cannot tell.
  virtual std::optional<QString> pasteChord() = 0;

  // Sends the paste shortcut for the target: Ctrl+V, Ctrl+Shift+V when the window belongs to a terminal, or
  // Shift+Insert for xterm-like terminals. `chordSent` (may be empty) is called on the calling thread just before the chord leaves for the
  // server, after any wait for the user's modifiers: from then on a read of the clipboard may be the target's.
  // Returns the chord that was sent, or why nothing was sent. Keys it pressed are
  // released on every path.
  virtual quillon::Expected<QString, SendError> sendPaste(const std::function<void()>& chordSent) = 0;

  // Types `chunk` (UTF-16; whole characters only, at most a few dozen units) as key presses: LF as Return, TAB as
  // Tab, everything else as the character itself. The caller has already dropped characters that must not become
  // key presses. Returns why the chunk could not be typed; a failed chunk may have been typed in part, except
  // when the target changed (nothing of it was typed).
  virtual quillon::Expected<void, SendError> typeChunk(const QString& chunk) = 0;

  // Undoes the temporary key bindings that typing made. Typing keeps them so that a target which reads the new
  // keymap late still finds its characters; the caller restores once the target has had time to read them.
  virtual void restoreKeymap() = 0;
};

}  // namespace sorvane::platform
