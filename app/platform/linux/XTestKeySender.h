#pragma once
// KeySender over the XTEST extension, on its own X connection (opened on first use, from the calling thread).
//
// Paste: Ctrl plus the key that gives "v" in the active layout group (the physical V key when the layout has no
// "v"); Ctrl+Shift+V when the focused window belongs to a terminal, Shift+Insert for an xterm-like one
// (TerminalWindows). Typing: characters the active group has at
// its first or Shift level are typed with their own keys; the others are bound to keycodes that carry no symbol
// (SpareKeyBindings), typed, and unbound by restoreKeymap(). Each send first checks that the delivery's target
// still has the focus. Before its first send a delivery waits up to `modifierWait` for the user's modifier keys
// to come up; the sends hold the sending guard around each burst of keys, lift any modifier still held at its
// start (or Ctrl would turn the text into shortcuts) and press it again at its end, so that a key the user holds
// (a push-to-talk key among them) stays held; such a key, pressed again through the XTEST device, is released
// there once the user has let go of it (at the next send or restoreKeymap()). Every key it presses is released on
// every path. The guard is let go only once the server has processed the last event.
//
// Thread-safety: one thread at a time (the delivery worker). The destructor restores the keymap.
// The header keeps Xlib out of its includers (its macros clash with Qt's and GoogleTest's names).

#include "platform/KeySender.h"
#include "platform/SyntheticInputGuard.h"

#include <QByteArray>

#include <chrono>
#include <memory>

namespace sorvane::platform {

class XTestKeySender final : public KeySender {
 public:
  struct Options {
    QByteArray displayName;  // empty: $DISPLAY
    std::chrono::milliseconds modifierWait{1000};
  };

  explicit XTestKeySender(SyntheticInputGuard& guard, Options options);
  explicit XTestKeySender(SyntheticInputGuard& guard) : XTestKeySender(guard, Options{}) {}
  ~XTestKeySender() override;

  void beginDelivery() override;
  std::optional<QString> pasteChord() override;
  quillon::Expected<QString, SendError> sendPaste(const std::function<void()>& chordSent = {}) override;
  quillon::Expected<void, SendError> typeChunk(const QString& chunk) override;
  void restoreKeymap() override;

  // Whether `displayName` (empty: $DISPLAY) names a reachable X server with XTEST.
  static bool serverHasXTest(const QByteArray& displayName);

 private:
  struct Connection;  // the X connection and the spare-key bindings made on it
  quillon::Expected<Connection*, QString> connection();
  std::chrono::steady_clock::time_point modifierDeadline() const;

  SyntheticInputGuard& guard_;
  Options options_;
  std::unique_ptr<Connection> connection_;
};

}  // namespace sorvane::platform
