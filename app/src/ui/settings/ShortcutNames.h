#pragma once
// The names the shortcut recorder and the Dictation pane's chips show for a key binding: the held modifiers as
// symbols in a fixed order (fn, ⌃, ⌥, ⇧, ⌘) joined by " + ", then the key's name. A binding of one modifier key
// alone is named after that physical key ("Right ⌃"), since that is the key the shortcut then answers to.
//
//   shortcutDisplayName(9, 0x120000, false);   // "⇧ + ⌘ + V"
//   shortcutDisplayName(62, 0x40000, true);    // "Right ⌃"

#include <QString>

#include <cstdint>

namespace sorvane {

// The name of one key code (US key caps); "Key(<code>)" for a code without a name.
QString shortcutKeyName(std::uint16_t keyCode);

// The name of a binding. A modifier-only binding without any named modifier is "?".
QString shortcutDisplayName(std::uint16_t keyCode, std::uint64_t modifierFlags, bool isModifierOnly);

}  // namespace sorvane
