#pragma once
// A snapshot of the X server's keyboard layout as it stands now (fetched fresh, so a layout switch is seen): which
// key gives a keysym in the active group under the locked modifiers, which keycodes carry no symbol at all (free for
// temporary bindings), and where a physical key sits.
//
// Thread-safety: use from the thread that owns the display.

#include <X11/Xlib.h>
#include <X11/XKBlib.h>

#include <memory>
#include <optional>
#include <vector>

namespace sorvane::platform {

struct KeyStroke {
  KeyCode keycode = 0;
  bool shift = false;  // press Shift around the key
};

// The keysym that types `codePoint`: Latin-1 keysyms for U+0020–U+007E and U+00A0–U+00FF, Unicode keysyms
// (0x01000000 + code point) for the rest. LF and TAB give Return and Tab.
KeySym keysymForCodePoint(char32_t codePoint);

class KeyboardLayout {
 public:
  // No value when the server has no XKB.
  static std::optional<KeyboardLayout> current(Display* display);

  // The key (level 1 or Shift level) that gives `keysym` now, if the active group has one.
  std::optional<KeyStroke> find(KeySym keysym) const;
  // Keycodes with no symbol in any group.
  std::vector<KeyCode> unboundKeycodes() const;
  // The keycode of a physical key by its XKB name (e.g. "AB04", the V key of a US keyboard).
  std::optional<KeyCode> keycodeNamed(const char* name) const;
  // The symbols of `keycode` in group 1 (empty when none).
  std::vector<KeySym> symbols(KeyCode keycode) const;

 private:
  struct FreeDesc {
    void operator()(XkbDescPtr desc) const { XkbFreeKeyboard(desc, XkbAllComponentsMask, True); }
  };
  KeyboardLayout() = default;

  std::shared_ptr<XkbDescRec> desc_;
  unsigned group_ = 0;
  unsigned lockedMods_ = 0;
};

}  // namespace sorvane::platform
