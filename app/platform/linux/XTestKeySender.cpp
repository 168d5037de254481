#include <QMap>

#include "platform/linux/XTestKeySender.h"

#include "platform/linux/FocusedWindow.h"
#include "platform/linux/KeyboardLayout.h"
#include "platform/linux/SpareKeyBindings.h"
#include "platform/linux/TerminalWindows.h"
#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace sorvane::platform {

namespace {

// Keys pressed through XTEST; whatever is still down is released when it goes out of scope.
class PressedKeys {
 public:
  explicit PressedKeys(Display* display) : display_(display) {}
  ~PressedKeys() {
    for (auto it = down_.rbegin(); it != down_.rend(); ++it) XTestFakeKeyEvent(display_, *it, False, CurrentTime);
    XSync(display_, False);
  }
  PressedKeys(const PressedKeys&) = delete;
  PressedKeys& operator=(const PressedKeys&) = delete;

  void press(KeyCode keycode) {
    XTestFakeKeyEvent(display_, keycode, True, CurrentTime);
    down_.push_back(keycode);
  }
  void release(KeyCode keycode) {
    XTestFakeKeyEvent(display_, keycode, False, CurrentTime);
    std::erase(down_, keycode);
  }
  void tap(KeyCode keycode) {
    press(keycode);
    release(keycode);
  }

 private:
  Display* display_;
  std::vector<KeyCode> down_;
};

// Keycodes of every modifier except Lock (Caps Lock is a state, not a held key).
std::vector<KeyCode> modifierKeycodes(Display* display) {
  std::vector<KeyCode> out;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return out;
  for (int mod = 0; mod < 8; ++mod) {
    if (mod == LockMapIndex) continue;
    for (int i = 0; i < map->max_keypermod; ++i) {
      const KeyCode kc = map->modifiermap[mod * map->max_keypermod + i];
      if (kc != 0) out.push_back(kc);
    }
  }
  XFreeModifiermap(map);
  return out;
}

std::vector<KeyCode> heldKeys(Display* display, const std::vector<KeyCode>& keys) {
  char state[32];
  XQueryKeymap(display, state);
  std::vector<KeyCode> held;
  for (KeyCode kc : keys)
    if (state[kc / 8] & (1 << (kc % 8))) held.push_back(kc);
  return held;
}

bool hasXTest(Display* display) {
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(display, &event, &error, &major, &minor);
}

// Modifiers the user still holds when our keys go out, lifted for the burst (or Ctrl would turn typed letters into
// shortcuts) and pressed again after it, so that the key stays held for the user and for the application's own
// monitor. The press again goes through the XTEST device, which then holds the key: `owed` lists those keys, and
// settle() releases (on the XTEST device alone) the ones the user has let go of since, before the next burst, or a
// later press of ours (Ctrl for a paste) would find the key down there and be lost. Made and destroyed under the
// sending guard.
class LiftedModifiers {
 public:
  LiftedModifiers(Display* display, const std::vector<KeyCode>& held, std::vector<KeyCode>& owed)
      : display_(display), owed_(owed) {
    if (held.empty()) return;
    for (KeyCode kc : held) XTestFakeKeyEvent(display_, kc, False, CurrentTime);
    // Only those the lift really brought up are pressed again.
    const std::vector<KeyCode> still = heldKeys(display_, held);
    for (KeyCode kc : held)
      if (std::find(still.begin(), still.end(), kc) == still.end()) lifted_.push_back(kc);
  }
  ~LiftedModifiers() {
    if (lifted_.empty()) return;
    for (KeyCode kc : lifted_) {
      XTestFakeKeyEvent(display_, kc, True, CurrentTime);
      if (std::find(owed_.begin(), owed_.end(), kc) == owed_.end()) owed_.push_back(kc);
    }
    XSync(display_, False);
  }
  LiftedModifiers(const LiftedModifiers&) = delete;
  LiftedModifiers& operator=(const LiftedModifiers&) = delete;

  // Releases the owed keys that are up for the server (their user let go of them).
  static void settle(Display* display, std::vector<KeyCode>& owed) {
    if (owed.empty()) return;
    const std::vector<KeyCode> down = heldKeys(display, owed);
    std::erase_if(owed, [&](KeyCode kc) {
      if (std::find(down.begin(), down.end(), kc) != down.end()) return false;
      XTestFakeKeyEvent(display, kc, False, CurrentTime);
      return true;
    });
  }

 private:
  Display* display_;
  std::vector<KeyCode>& owed_;
  std::vector<KeyCode> lifted_;
};

}  // namespace

struct XTestKeySender::Connection {
  struct CloseDisplay {
    void operator()(Display* d) const { XCloseDisplay(d); }
  };
  std::unique_ptr<Display, CloseDisplay> display;
  SpareKeyBindings bindings;
  // The delivery's target window (none: sends go wherever the focus is) and the end of its wait for modifiers.
  std::optional<unsigned long> target;
  bool targetGone = false;  // it was destroyed or unmapped since
  std::optional<std::chrono::steady_clock::time_point> modifierDeadline;
  std::vector<KeyCode> owed;  // modifiers we pressed again for the user (see LiftedModifiers)

  // Waits, until `deadline` at most, for the user's modifier keys to come up; returns those still held. A delivery
  // waits once: its later chunks find the deadline passed.
  std::vector<KeyCode> waitForModifiersUp(std::chrono::steady_clock::time_point deadline) {
    Display* d = display.get();
    const std::vector<KeyCode> modifiers = modifierKeycodes(d);
    std::vector<KeyCode> held = heldKeys(d, modifiers);
    while (!held.empty() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      held = heldKeys(d, modifiers);
    }
    return held;
  }

  // Takes the window that has the focus now as the target, and watches it: a window closed and another made by a
  // new client may get the same id, so the id alone cannot tell that the target went.
  void takeTarget() {
    Display* d = display.get();
    X11ErrorTrap trap(d);  // the window may close while we look at it
    if (target) XSelectInput(d, *target, NoEventMask);
    target = focusedWindow(d);
    targetGone = false;
    if (target) XSelectInput(d, *target, StructureNotifyMask);
    XSync(d, False);
    XEvent event;
    while (XPending(d) > 0) XNextEvent(d, &event);  // the earlier target's news
  }

  // Nothing when the target still has the focus (or there is none to keep).
  std::optional<SendError> targetLost() {
    if (!target) return std::nullopt;
    Display* d = display.get();
    XSync(d, False);
    XEvent event;
    while (!targetGone && (XCheckTypedWindowEvent(d, *target, DestroyNotify, &event) ||
                           XCheckTypedWindowEvent(d, *target, UnmapNotify, &event)))
      targetGone = true;
    if (!targetGone && focusedWindow(d) == target) return std::nullopt;
    return SendError{QStringLiteral("the target window no longer has the focus"), true};
  }
};

XTestKeySender::XTestKeySender(SyntheticInputGuard& guard, Options options)
    : guard_(guard), options_(std::move(options)) {}

XTestKeySender::~XTestKeySender() { restoreKeymap(); }

bool XTestKeySender::serverHasXTest(const QByteArray& displayName) {
  Display* d = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
  if (!d) return false;
  const bool has = hasXTest(d);
  XCloseDisplay(d);
  return has;
}

std::chrono::steady_clock::time_point XTestKeySender::modifierDeadline() const {
  if (connection_ && connection_->modifierDeadline) return *connection_->modifierDeadline;
  return std::chrono::steady_clock::now() + options_.modifierWait;
}

void XTestKeySender::beginDelivery() {
  auto c = connection();
  if (!c) return;  // the sends report it
  (*c)->takeTarget();
  (*c)->modifierDeadline = std::chrono::steady_clock::now() + options_.modifierWait;
}

quillon::Expected<XTestKeySender::Connection*, QString> XTestKeySender::connection() {
  if (!connection_) {
    Display* d = XOpenDisplay(options_.displayName.isEmpty() ? nullptr : options_.displayName.constData());
    if (!d) return quillon::unexpected(QStringLiteral("cannot open the X display"));
    auto c = std::make_unique<Connection>();
    c->display.reset(d);
    if (!hasXTest(d)) return quillon::unexpected(QStringLiteral("the X server has no XTEST extension"));
    connection_ = std::move(c);
  }
  return connection_.get();
}

quillon::Expected<QString, SendError> XTestKeySender::sendPaste(const std::function<void()>& chordSent) {
  auto c = connection();
  if (!c) return quillon::unexpected(SendError{c.error()});
  Display* display = (*c)->display.get();
  auto layout = KeyboardLayout::current(display);
  if (!layout) return quillon::unexpected(SendError{QStringLiteral("the X server has no keyboard extension")});

  std::optional<KeyCode> v;
  if (auto stroke = layout->find(XK_v); stroke && !stroke->shift) v = stroke->keycode;
  else v = layout->keycodeNamed("AB04");  // the physical V key when the layout has no "v"
  auto control = layout->find(XK_Control_L);
  auto shift = layout->find(XK_Shift_L);
  auto insert = layout->find(XK_Insert);
  if (!v || !control || !shift)
    return quillon::unexpected(SendError{QStringLiteral("the layout has no Ctrl, Shift or V key")});

  std::optional<WindowClass> focused = focusedWindowClass(display);
  const PasteChord chord = focused ? pasteChordFor(*focused) : PasteChord::ctrlV;
  if (chord == PasteChord::shiftInsert && !insert)
    return quillon::unexpected(SendError{QStringLiteral("the layout has no Insert key")});

  const std::vector<KeyCode> held = (*c)->waitForModifiersUp(modifierDeadline());
  if (auto lost = (*c)->targetLost()) return quillon::unexpected(*lost);
  SyntheticInputGuard::Hold hold = guard_.hold();
  LiftedModifiers::settle(display, (*c)->owed);
  LiftedModifiers lifted(display, held, (*c)->owed);
  {
    PressedKeys keys(display);
    if (chord == PasteChord::shiftInsert) {
      keys.press(shift->keycode);
      keys.tap(insert->keycode);
    } else {
      keys.press(control->keycode);
      if (chord == PasteChord::ctrlShiftV) keys.press(shift->keycode);
      keys.tap(*v);
    }
    if (chordSent) chordSent();  // the chord is still in Xlib's buffer: nothing has reached the target yet
  }  // releases Shift and Ctrl, then syncs
  return chordName(chord);
}

std::optional<QString> XTestKeySender::pasteChord() {
  auto c = connection();
  if (!c) return std::nullopt;
  std::optional<WindowClass> focused = focusedWindowClass((*c)->display.get());
  return chordName(focused ? pasteChordFor(*focused) : PasteChord::ctrlV);
}

quillon::Expected<void, SendError> XTestKeySender::typeChunk(const QString& chunk) {
  auto c = connection();
  if (!c) return quillon::unexpected(SendError{c.error()});
  Display* display = (*c)->display.get();
  SpareKeyBindings& bindings = (*c)->bindings;
  const auto failed = [](const QString& message) { return quillon::unexpected(SendError{message}); };
  auto layout = KeyboardLayout::current(display);
  if (!layout) return failed(QStringLiteral("the X server has no keyboard extension"));
  auto shift = layout->find(XK_Shift_L);
  if (!shift) return failed(QStringLiteral("the layout has no Shift key"));

  // How each character is typed: its own key in the active group, or (no value) a spare keycode bound below.
  std::vector<KeySym> text;
  for (char32_t cp : chunk.toUcs4()) text.push_back(keysymForCodePoint(cp));
  QMap<KeySym, std::optional<KeyStroke>> strokes;
  for (KeySym sym : text)
    if (!strokes.contains(sym)) strokes.insert(sym, layout->find(sym));

  const std::vector<KeyCode> held = (*c)->waitForModifiersUp(modifierDeadline());
  if (auto lost = (*c)->targetLost()) return quillon::unexpected(*lost);
  SyntheticInputGuard::Hold hold = guard_.hold();
  LiftedModifiers::settle(display, (*c)->owed);
  LiftedModifiers lifted(display, held, (*c)->owed);
  PressedKeys keys(display);
  std::size_t i = 0;
  while (i < text.size()) {
    // Fresh each run: the previous run's bindings are part of the keymap now.
    auto current = i == 0 ? layout : KeyboardLayout::current(display);
    if (!current) return failed(QStringLiteral("the X server has no keyboard extension"));
    const std::size_t capacity = bindings.capacity(*current);
    // The longest run from i whose missing characters fit into the spare keycodes: one binding pass per run.
    std::vector<KeySym> missing;
    std::size_t end = i;
    for (; end < text.size(); ++end) {
      const KeySym sym = text[end];
      if (strokes.value(sym)) continue;
      if (std::find(missing.begin(), missing.end(), sym) != missing.end()) continue;
      if (missing.size() == capacity) break;
      missing.push_back(sym);
    }
    if (end == i) return failed(QStringLiteral("no free keycode for a character missing from the layout"));
    QMap<KeySym, KeyCode> bound;
    if (!missing.empty()) {
      auto codes = bindings.bind(display, *current, missing);
      if (!codes) return failed(codes.error());
      for (std::size_t k = 0; k < missing.size(); ++k) bound.insert(missing[k], (*codes)[k]);
    }
    for (; i < end; ++i) {
      if (const std::optional<KeyStroke> stroke = strokes.value(text[i])) {
        if (stroke->shift) keys.press(shift->keycode);
        keys.tap(stroke->keycode);
        if (stroke->shift) keys.release(shift->keycode);
      } else {
        keys.tap(bound.value(text[i]));
      }
    }
    XSync(display, False);
  }
  return {};
}

void XTestKeySender::restoreKeymap() {
  if (!connection_) return;
  Display* display = connection_->display.get();
  if (!connection_->owed.empty()) {
    // The keys we pressed again for the user, once they let go of them: a moment after typing is a good time.
    SyntheticInputGuard::Hold hold = guard_.hold();
    LiftedModifiers::settle(display, connection_->owed);
    XSync(display, False);
  }
  if (connection_->bindings.empty()) return;
  connection_->bindings.restore(display, KeyboardLayout::current(display));
}

}  // namespace sorvane::platform
