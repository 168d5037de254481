#pragma once
// Temporary bindings of keysyms to keycodes that carry no symbol, so that characters missing from the layout can be
// typed. A binding stays until restore() (or until it is needed for another character), so text that repeats
// characters changes the keymap once (one XKB request per change), and a target that reads the new keymap late still finds the character.
// A keycode used for a character is rebound to another only after `kRebindAge`, giving the target time to read
// the keys typed with it.
//
// Thread-safety: use from the thread that owns the display.

#include <QString>

#include "common/Expected.h"

#include "platform/linux/KeyboardLayout.h"

#include <chrono>
#include <cstdint>
#include <vector>

namespace sorvane::platform {

class SpareKeyBindings {
 public:
  static constexpr std::chrono::milliseconds kRebindAge{100};

  // How many distinct keysyms one bind() can take under `layout`.
  std::size_t capacity(const KeyboardLayout& layout);

  // Keycodes for `keysyms` (distinct, at most capacity()), in the same order. Binds those not bound yet, one
  // XKB request for all of them, and waits for the server to apply it.
  quillon::Expected<std::vector<KeyCode>, QString> bind(Display* display, const KeyboardLayout& layout,
                                                        const std::vector<KeySym>& keysyms);

  // Gives every keycode still bound by us its empty mapping back.
  void restore(Display* display, const std::optional<KeyboardLayout>& layout);

  bool empty() const { return bindings_.empty(); }

 private:
  struct Binding {
    KeyCode keycode;
    KeySym keysym;
    std::uint64_t lastUse;
    std::chrono::steady_clock::time_point usedAt;
  };
  // Drops bindings the server no longer has (a layout switch replaces the whole keymap).
  void forgetLost(const KeyboardLayout& layout);

  std::vector<Binding> bindings_;
  std::uint64_t useCounter_ = 0;
};

}  // namespace sorvane::platform
