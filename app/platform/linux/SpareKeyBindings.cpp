#include "platform/linux/SpareKeyBindings.h"

#include <algorithm>
#include <thread>

namespace sorvane::platform {

namespace {

bool boundTo(const KeyboardLayout& layout, KeyCode keycode, KeySym keysym) {
  const std::vector<KeySym> syms = layout.symbols(keycode);
  return !syms.empty() && syms.front() == keysym;
}

// Gives each key its symbol (NoSymbol: no symbol at all) in one XKB request, so that every client reads the new
// keymap once, not once per key.
void applyInOneRequest(Display* display, const std::vector<std::pair<KeyCode, KeySym>>& keys) {
  if (keys.empty()) return;
  XkbDescPtr xkb = XkbGetMap(display, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd);
  if (!xkb) return;
  XkbMapChangesRec changes{};
  KeyCode first = keys.front().first, last = keys.front().first;
  for (const auto& [keycode, keysym] : keys) {
    first = std::min(first, keycode);
    last = std::max(last, keycode);
    if (keysym == NoSymbol) {
      XkbChangeTypesOfKey(xkb, keycode, 0, XkbGroup1Mask, nullptr, &changes);
      continue;
    }
    int types[XkbNumKbdGroups] = {XkbOneLevelIndex};  // one level: Shift and Caps Lock leave the symbol alone
    if (XkbChangeTypesOfKey(xkb, keycode, 1, XkbGroup1Mask, types, &changes) != Success) continue;
    if (KeySym* syms = XkbResizeKeySyms(xkb, keycode, 1)) syms[0] = keysym;
  }
  // The request carries the symbols of every key in [first, last]; those between are sent back as they are.
  changes.changed = XkbKeySymsMask;
  changes.first_key_sym = first;
  changes.num_key_syms = last - first + 1;
  XkbChangeMap(display, xkb, &changes);
  XkbFreeKeyboard(xkb, XkbAllComponentsMask, True);
  XSync(display, False);
}

}  // namespace

void SpareKeyBindings::forgetLost(const KeyboardLayout& layout) {
  std::erase_if(bindings_, [&](const Binding& b) { return !boundTo(layout, b.keycode, b.keysym); });
}

std::size_t SpareKeyBindings::capacity(const KeyboardLayout& layout) {
  forgetLost(layout);
  return layout.unboundKeycodes().size() + bindings_.size();
}

quillon::Expected<std::vector<KeyCode>, QString> SpareKeyBindings::bind(Display* display,
                                                                       const KeyboardLayout& layout,
                                                                       const std::vector<KeySym>& keysyms) {
  forgetLost(layout);
  std::vector<KeyCode> free = layout.unboundKeycodes();
  const std::uint64_t use = ++useCounter_;
  // Mark what is bound already, so that eviction below never takes a key this request needs.
  std::vector<bool> have(keysyms.size(), false);
  for (std::size_t i = 0; i < keysyms.size(); ++i) {
    for (Binding& b : bindings_) {
      if (b.keysym == keysyms[i]) {
        b.lastUse = use;
        have[i] = true;
      }
    }
  }
  std::vector<std::pair<KeyCode, KeySym>> changes;
  for (std::size_t i = 0; i < keysyms.size(); ++i) {
    if (have[i]) continue;
    KeyCode keycode = 0;
    if (!free.empty()) {
      keycode = free.front();
      free.erase(free.begin());
      bindings_.push_back({keycode, keysyms[i], use, {}});
    } else {
      auto victim = std::min_element(bindings_.begin(), bindings_.end(), [use](const Binding& a, const Binding& b) {
        const bool aBusy = a.lastUse == use, bBusy = b.lastUse == use;
        if (aBusy != bBusy) return bBusy;
        return a.lastUse < b.lastUse;
      });
      if (victim == bindings_.end() || victim->lastUse == use)
        return quillon::unexpected(QStringLiteral("no free keycode for a character missing from the layout"));
      // A target reads the keymap when it handles our keys, which may be late: give it time before the key that
      // typed one character starts typing another.
      const auto age = std::chrono::steady_clock::now() - victim->usedAt;
      if (age < kRebindAge) std::this_thread::sleep_for(kRebindAge - age);
      keycode = victim->keycode;
      *victim = {keycode, keysyms[i], use, {}};
    }
    changes.emplace_back(keycode, keysyms[i]);
  }
  applyInOneRequest(display, changes);
  // Typing follows at once: a key's age counts from here, after any wait above.
  const auto typedAt = std::chrono::steady_clock::now();
  std::vector<KeyCode> out;
  for (KeySym keysym : keysyms) {
    for (Binding& b : bindings_) {
      if (b.keysym == keysym) {
        b.usedAt = typedAt;
        out.push_back(b.keycode);
        break;
      }
    }
  }
  return out;
}

void SpareKeyBindings::restore(Display* display, const std::optional<KeyboardLayout>& layout) {
  if (layout) forgetLost(*layout);
  std::vector<std::pair<KeyCode, KeySym>> changes;
  for (const Binding& b : bindings_) changes.emplace_back(b.keycode, NoSymbol);
  applyInOneRequest(display, changes);
  bindings_.clear();
}

}  // namespace sorvane::platform
