/*
 * Turns characters into key presses for the X keyboard as it stood when current() copied it.
 * keysymForCodePoint() gives a character's keysym, and find() searches the copied map for a
 * keycode and Shift state that produce it; when none does, unboundKeycodes() lists the keycodes
 * that hold no symbol. Later layout or Caps Lock changes are not seen, so a new snapshot is needed
 * after them.
 */
#include "platform/linux/KeyboardLayout.h"

#include <X11/keysym.h>

#include <cstring>

namespace sorvane::platform {

KeySym keysymForCodePoint(char32_t c) {
  if (c == U'\n') return XK_Return;
  if (c == U'\t') return XK_Tab;
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return KeySym(c);
  // U+20AC becomes 0x010020AC.
  return KeySym(0x01000000 + c);
}

std::optional<KeyboardLayout> KeyboardLayout::current(Display* display) {
  XkbDescPtr desc = XkbGetMap(display, XkbAllClientInfoMask, XkbUseCoreKbd);
  if (!desc) return std::nullopt;
  KeyboardLayout layout;
  layout.desc_ = std::shared_ptr<XkbDescRec>(desc, FreeDesc());
  // The names are a separate request; without them keycodeNamed() finds nothing while the other
  // lookups still work.
  if (XkbGetNames(display, XkbKeyNamesMask, desc) != Success) desc->names = nullptr;
  XkbStateRec state;
  if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) {
    layout.group_ = state.group;
    layout.lockedMods_ = state.locked_mods;
  }
  return layout;
}

// Every key is tried without Shift before any with it, so an unshifted key wins. With Caps Lock
// on, a usual letter key gives A in the first pass and a in the second, with shift true.
std::optional<KeyStroke> KeyboardLayout::find(KeySym keysym) const {
  XkbDescPtr xkb = desc_.get();
  // Locked modifiers (Caps Lock, Num Lock) stay in effect while we type, so the key is looked up under them.
  for (const bool shift : {false, true}) {
    const unsigned mods = lockedMods_ | (shift ? ShiftMask : 0);
    for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc) {
      if (XkbKeyNumSyms(xkb, kc) == 0) continue;
      unsigned modsUsed = 0;
      KeySym result = NoSymbol;
      if (XkbTranslateKeyCode(xkb, KeyCode(kc), XkbBuildCoreState(mods, group_), &modsUsed, &result) &&
          result == keysym)
        return KeyStroke{KeyCode(kc), shift};
    }
  }
  return std::nullopt;
}

std::vector<KeyCode> KeyboardLayout::unboundKeycodes() const {
  std::vector<KeyCode> out;
  XkbDescPtr xkb = desc_.get();
  for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
    if (XkbKeyNumSyms(xkb, kc) == 0) out.push_back(KeyCode(kc));
  return out;
}

std::optional<KeyCode> KeyboardLayout::keycodeNamed(const char* name) const {
  XkbDescPtr xkb = desc_.get();
  if (!xkb->names || !xkb->names->keys) return std::nullopt;
  // XKB names have no terminator when they fill all four bytes, so the comparison stops there.
  for (int kc = xkb->min_key_code; kc <= xkb->max_key_code; ++kc)
    if (std::strncmp(xkb->names->keys[kc].name, name, XkbKeyNameLength) == 0) return KeyCode(kc);
  return std::nullopt;
}

std::vector<KeySym> KeyboardLayout::symbols(KeyCode keycode) const {
  XkbDescPtr xkb = desc_.get();
  std::vector<KeySym> out;
  if (keycode < xkb->min_key_code || keycode > xkb->max_key_code) return out;
  const int width = XkbKeyGroupWidth(xkb, keycode, 0);
  if (XkbKeyNumGroups(xkb, keycode) == 0) return out;
  for (int level = 0; level < width; ++level) out.push_back(XkbKeySymEntry(xkb, keycode, level, 0));
  return out;
}

}  // namespace sorvane::platform
