#pragma once
// Keyboard and mouse events as the input monitors report them, in the terms the key bindings are stored in:
// macOS virtual key codes and macOS modifier flag bits (Command is the Super key). The X11 layer translates.

#include <chrono>
#include <cstdint>
#include <optional>

namespace sorvane::platform {

namespace KeyCode {
inline constexpr std::uint16_t v = 9;
inline constexpr std::uint16_t escape = 53;
inline constexpr std::uint16_t rightCommand = 54;
inline constexpr std::uint16_t command = 55;
inline constexpr std::uint16_t shift = 56;
inline constexpr std::uint16_t capsLock = 57;
inline constexpr std::uint16_t option = 58;
inline constexpr std::uint16_t control = 59;
inline constexpr std::uint16_t rightShift = 60;
inline constexpr std::uint16_t rightOption = 61;
inline constexpr std::uint16_t rightControl = 62;
inline constexpr std::uint16_t function = 63;
// A key without a code of its own in this table. It never equals a binding's key code.
inline constexpr std::uint16_t unknown = 0xFFFF;
}  // namespace KeyCode

namespace ModifierFlag {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
inline constexpr std::uint64_t function = 0x800000;
// The device-independent part of a flag word.
inline constexpr std::uint64_t deviceIndependentMask = 0xFFFF0000;
}  // namespace ModifierFlag

// The modifier keys that count as held keys of their own (left and right apart), as a small bit set.
class ModifierKeys {
 public:
  // True for the key codes this set can hold (Command, Shift, Option, Control on both sides, and Fn).
  static constexpr bool isModifierKey(std::uint16_t keyCode) { return bit(keyCode) != 0; }
  // The flag bit a modifier key sets; 0 for other keys.
  static constexpr std::uint64_t flagOf(std::uint16_t keyCode) {
    switch (keyCode) {
      case KeyCode::shift:
      case KeyCode::rightShift: return ModifierFlag::shift;
      case KeyCode::control:
      case KeyCode::rightControl: return ModifierFlag::control;
      case KeyCode::option:
      case KeyCode::rightOption: return ModifierFlag::option;
      case KeyCode::command:
      case KeyCode::rightCommand: return ModifierFlag::command;
      case KeyCode::function: return ModifierFlag::function;
      default: return 0;
    }
  }

  constexpr bool contains(std::uint16_t keyCode) const { return (bits_ & bit(keyCode)) != 0; }
  constexpr void insert(std::uint16_t keyCode) { bits_ |= bit(keyCode); }
  constexpr void erase(std::uint16_t keyCode) { bits_ &= ~bit(keyCode); }
  constexpr bool empty() const { return bits_ == 0; }
  // The flags of the keys in the set.
  constexpr std::uint64_t flags() const {
    std::uint64_t f = 0;
    for (std::uint16_t k = KeyCode::rightCommand; k <= KeyCode::function; ++k)
      if (contains(k)) f |= flagOf(k);
    return f;
  }
  constexpr bool operator==(const ModifierKeys&) const = default;

 private:
  static constexpr std::uint32_t bit(std::uint16_t keyCode) {
    return flagOf(keyCode) != 0 ? std::uint32_t{1} << (keyCode - KeyCode::rightCommand) : 0;
  }
  std::uint32_t bits_ = 0;
};

struct InputEvent {
  enum class Type { flagsChanged, keyDown, keyUp, mouseDown };

  Type type = Type::keyDown;
  // The key that went down or up (for flagsChanged, the modifier key); KeyCode::unknown when it has no code.
  std::uint16_t keyCode = KeyCode::unknown;
  // The modifier flags in effect after the event (device-independent bits only).
  std::uint64_t modifierFlags = 0;
  // The modifier keys held after the event, left and right apart.
  ModifierKeys modifierKeys;
  // keyDown only: the key was already down (auto-repeat).
  bool isRepeat = false;
  // mouseDown only: the X button number (1 left, 2 middle, 3 right, 8 and up extra buttons).
  int button = 0;
  // When the event happened, by the input server's own clock; no value when the monitor cannot tell.
  std::optional<std::chrono::steady_clock::time_point> time;

  bool operator==(const InputEvent&) const = default;
};

}  // namespace sorvane::platform
