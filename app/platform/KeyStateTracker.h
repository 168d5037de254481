#pragma once
// Turns bare "key went down / up" reports (as X11 raw events and Qt key events give them) into InputEvents: keeps
// the set of physical keys held, tells a repeat from a first press, and derives the modifier flags and keys from
// what is held. Modifier keys give flagsChanged events, other keys keyDown and keyUp; a modifier going down while
// already down gives nothing.
//
// It keeps only which keys are down, never which were typed. Single-threaded.

#include "platform/InputEvent.h"

#include <bitset>
#include <optional>

namespace sorvane::platform {

class KeyStateTracker {
 public:
  // `physicalKey` identifies the key on the device (the X keycode, below 256); `keyCode` is its macOS code or
  // KeyCode::unknown. A physical key outside the range gives no event.
  std::optional<InputEvent> press(unsigned physicalKey, std::uint16_t keyCode);
  std::optional<InputEvent> release(unsigned physicalKey, std::uint16_t keyCode);

  // Marks keys as held without reporting them (the keys already down when watching starts).
  void seed(unsigned physicalKey, std::uint16_t keyCode);
  // Forgets every held key.
  void clear();

  ModifierKeys modifierKeys() const { return modifiers_; }

 private:
  InputEvent event(InputEvent::Type type, std::uint16_t keyCode) const;

  static constexpr unsigned kKeys = 256;
  std::bitset<kKeys> down_;
  ModifierKeys modifiers_;
};

}  // namespace sorvane::platform
