#include "platform/linux/SpareKeyBindings.h"

#include <algorithm>
#include <thread>

namespace sorvane::platform {

namespace {

bool boundTo(const KeyboardLayout& layout, KeyCode keycode, KeySym keysym) {
  const std::vector<KeySym> syms = layout.symbols(keycode);
  return !syms.empty() && syms.front() == keysym;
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
  std::vector<KeyCode> out;
  const std::uint64_t use = ++useCounter_;
  const auto now = std::chrono::steady_clock::now();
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
  bool changed = false;
  for (std::size_t i = 0; i < keysyms.size(); ++i) {
    if (have[i]) continue;
    KeyCode keycode = 0;
    if (!free.empty()) {
      keycode = free.front();
      free.erase(free.begin());
      bindings_.push_back({keycode, keysyms[i], use, now});
    } else {
      auto victim = std::min_element(bindings_.begin(), bindings_.end(), [use](const Binding& a, const Binding& b) {
        const bool aBusy = a.lastUse == use, bBusy = b.lastUse == use;
        if (aBusy != bBusy) return bBusy;
        return a.lastUse < b.lastUse;
      });
      if (victim == bindings_.end() || victim->lastUse == use)
        return quillon::unexpected(QStringLiteral("no free keycode for a character missing from the layout"));
      const auto age = std::chrono::steady_clock::now() - victim->usedAt;
      if (age < kRebindAge) std::this_thread::sleep_for(kRebindAge - age);
      keycode = victim->keycode;
      *victim = {keycode, keysyms[i], use, now};
    }
    KeySym syms[2] = {keysyms[i], keysyms[i]};  // the same symbol with and without Shift or Caps Lock
    XChangeKeyboardMapping(display, keycode, 2, syms, 1);
    changed = true;
  }
  if (changed) XSync(display, False);
  for (KeySym keysym : keysyms) {
    for (Binding& b : bindings_) {
      if (b.keysym == keysym) {
        b.usedAt = now;
        out.push_back(b.keycode);
        break;
      }
    }
  }
  return out;
}

void SpareKeyBindings::restore(Display* display, const std::optional<KeyboardLayout>& layout) {
  if (layout) forgetLost(*layout);
  for (const Binding& b : bindings_) {
    KeySym none[1] = {NoSymbol};
    XChangeKeyboardMapping(display, b.keycode, 1, none, 1);
  }
  if (!bindings_.empty()) XSync(display, False);
  bindings_.clear();
}

}  // namespace sorvane::platform
