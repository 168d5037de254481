#pragma once
// The macOS virtual key code of an X keysym, for the keys a shortcut can use: letters, digits, punctuation of the
// main block, F1 to F20, Escape, Return, Tab, Space, Backspace, the navigation keys and the modifiers (Super is
// Command, Alt and AltGr are Option). Letters map in either case. Anything else is KeyCode::unknown.

#include <cstdint>

namespace sorvane::platform {

std::uint16_t macKeyCodeForKeysym(unsigned long keysym);

}  // namespace sorvane::platform
