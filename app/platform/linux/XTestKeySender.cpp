#include <QMap>

#include "platform/linux/XTestKeySender.h"

#include "platform/linux/KeyboardLayout.h"
#include "platform/linux/TerminalWindows.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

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

std::vector<char32_t> codePoints(const QString& text) {
  std::vector<char32_t> out;
  for (char32_t c : text.toUcs4()) out.push_back(c);
  return out;
}

}  // namespace

XTestKeySender::XTestKeySender(SyntheticInputGuard& guard, Options options)
    : guard_(guard), options_(std::move(options)) {}

XTestKeySender::~XTestKeySender() {
  if (display_) restoreKeymap();
}

bool XTestKeySender::serverHasXTest(const QByteArray& displayName) {
  Display* d = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
  if (!d) return false;
  int event = 0, error = 0, major = 0, minor = 0;
  const bool has = XTestQueryExtension(d, &event, &error, &major, &minor);
  XCloseDisplay(d);
  return has;
}

quillon::Expected<Display*, QString> XTestKeySender::display() {
  if (!display_) {
    Display* d = XOpenDisplay(options_.displayName.isEmpty() ? nullptr : options_.displayName.constData());
    if (!d) return quillon::unexpected(QStringLiteral("cannot open the X display"));
    display_.reset(d);
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(d, &event, &error, &major, &minor)) {
      display_.reset();
      return quillon::unexpected(QStringLiteral("the X server has no XTEST extension"));
    }
  }
  return display_.get();
}

void XTestKeySender::waitForModifiersUp(Display* display) {
  const std::vector<KeyCode> modifiers = modifierKeycodes(display);
  const auto deadline = std::chrono::steady_clock::now() + options_.modifierWait;
  std::vector<KeyCode> held = heldKeys(display, modifiers);
  while (!held.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    held = heldKeys(display, modifiers);
  }
  // Still held: lift them on the server, or Ctrl would turn typed letters into shortcuts.
  for (KeyCode kc : held) XTestFakeKeyEvent(display, kc, False, CurrentTime);
  if (!held.empty()) XSync(display, False);
}

quillon::Expected<QString, QString> XTestKeySender::sendPaste() {
  auto d = display();
  if (!d) return quillon::unexpected(d.error());
  Display* display = *d;
  auto layout = KeyboardLayout::current(display);
  if (!layout) return quillon::unexpected(QStringLiteral("the X server has no keyboard extension"));

  std::optional<KeyCode> v;
  if (auto stroke = layout->find(XK_v); stroke && !stroke->shift) v = stroke->keycode;
  else v = layout->keycodeNamed("AB04");
  auto control = layout->find(XK_Control_L);
  auto shift = layout->find(XK_Shift_L);
  if (!v || !control || !shift) return quillon::unexpected(QStringLiteral("the layout has no Ctrl, Shift or V key"));

  std::optional<WindowClass> focused = focusedWindowClass(display);
  const bool terminal = focused && isTerminalWindowClass(*focused);

  waitForModifiersUp(display);
  SyntheticInputGuard::Hold hold = guard_.hold();
  {
    PressedKeys keys(display);
    keys.press(control->keycode);
    if (terminal) keys.press(shift->keycode);
    keys.tap(*v);
  }  // releases Shift and Ctrl, then syncs
  return terminal ? QStringLiteral("Ctrl+Shift+V") : QStringLiteral("Ctrl+V");
}

quillon::Expected<void, QString> XTestKeySender::typeChunk(const QString& chunk) {
  auto d = display();
  if (!d) return quillon::unexpected(d.error());
  Display* display = *d;
  auto layout = KeyboardLayout::current(display);
  if (!layout) return quillon::unexpected(QStringLiteral("the X server has no keyboard extension"));
  auto shift = layout->find(XK_Shift_L);
  if (!shift) return quillon::unexpected(QStringLiteral("the layout has no Shift key"));

  // How each character is typed: its own key, or (0, no value) for a spare keycode bound below.
  const std::vector<char32_t> text = codePoints(chunk);
  QMap<KeySym, std::optional<KeyStroke>> strokes;
  for (char32_t c : text) {
    const KeySym sym = keysymForCodePoint(c);
    if (!strokes.contains(sym)) strokes.insert(sym, layout->find(sym));
  }
  waitForModifiersUp(display);
  SyntheticInputGuard::Hold hold = guard_.hold();
  PressedKeys keys(display);
  std::size_t i = 0;
  while (i < text.size()) {
    // Fresh each run: the previous run's bindings are part of the keymap now.
    auto current = i == 0 ? layout : KeyboardLayout::current(display);
    if (!current) return quillon::unexpected(QStringLiteral("the X server has no keyboard extension"));
    const std::size_t capacity = bindings_.capacity(*current);
    // The longest run from i whose missing characters fit into the spare keycodes: one keymap change per run.
    std::vector<KeySym> missing;
    std::size_t end = i;
    for (; end < text.size(); ++end) {
      const KeySym sym = keysymForCodePoint(text[end]);
      if (strokes.value(sym)) continue;
      if (std::find(missing.begin(), missing.end(), sym) != missing.end()) continue;
      if (missing.size() == capacity) break;
      missing.push_back(sym);
    }
    if (end == i) return quillon::unexpected(QStringLiteral("no free keycode for a character missing from the layout"));
    QMap<KeySym, KeyCode> bound;
    if (!missing.empty()) {
      auto codes = bindings_.bind(display, *current, missing);
      if (!codes) return quillon::unexpected(codes.error());
      for (std::size_t k = 0; k < missing.size(); ++k) bound.insert(missing[k], (*codes)[k]);
    }
    for (; i < end; ++i) {
      const KeySym sym = keysymForCodePoint(text[i]);
      if (const std::optional<KeyStroke> stroke = strokes.value(sym)) {
        if (stroke->shift) keys.press(shift->keycode);
        keys.tap(stroke->keycode);
        if (stroke->shift) keys.release(shift->keycode);
      } else {
        keys.tap(bound.value(sym));
      }
    }
    XSync(display, False);
  }
  return {};
}

void XTestKeySender::restoreKeymap() {
  if (!display_ || bindings_.empty()) return;
  bindings_.restore(display_.get(), KeyboardLayout::current(display_.get()));
}

}  // namespace sorvane::platform
