/*
 * Updates the held-key bits and the modifier set before building an event, so the flags of a
 * modifier's event already include one just pressed and lack one just released. seed() changes the
 * same state silently, which makes the next press of a seeded ordinary key a repeat.
 */
#include "platform/KeyStateTracker.h"

namespace sorvane::platform {

InputEvent KeyStateTracker::event(InputEvent::Type type, std::uint16_t keyCode) const {
  InputEvent e;
  e.type = type;
  e.keyCode = keyCode;
  e.modifierKeys = modifiers_;
  e.modifierFlags = modifiers_.flags();
  return e;
}

std::optional<InputEvent> KeyStateTracker::press(unsigned physicalKey, std::uint16_t keyCode) {
  if (physicalKey >= kKeys) return std::nullopt;
  const bool wasDown = down_.test(physicalKey);
  down_.set(physicalKey);
  if (ModifierKeys::isModifierKey(keyCode)) {
    if (wasDown) return std::nullopt;
    modifiers_.insert(keyCode);
    return event(InputEvent::Type::flagsChanged, keyCode);
  }
  InputEvent e = event(InputEvent::Type::keyDown, keyCode);
  e.isRepeat = wasDown;
  return e;
}

std::optional<InputEvent> KeyStateTracker::release(unsigned physicalKey, std::uint16_t keyCode) {
  if (physicalKey >= kKeys) return std::nullopt;
  // The old bit is not consulted, so releasing a key that was never seen down still gives an
  // event.
  down_.reset(physicalKey);
  if (ModifierKeys::isModifierKey(keyCode)) {
    modifiers_.erase(keyCode);
    return event(InputEvent::Type::flagsChanged, keyCode);
  }
  return event(InputEvent::Type::keyUp, keyCode);
}

void KeyStateTracker::seed(unsigned physicalKey, std::uint16_t keyCode) {
  if (physicalKey >= kKeys) return;
  down_.set(physicalKey);
  if (ModifierKeys::isModifierKey(keyCode)) modifiers_.insert(keyCode);
}

void KeyStateTracker::clear() {
  // Both are emptied together, or later events would carry modifiers of keys no longer marked as
  // held.
  down_.reset();
  modifiers_ = ModifierKeys();
}

}  // namespace sorvane::platform
