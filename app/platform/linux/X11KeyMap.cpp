/*
 * Translates X keysyms into macOS virtual key codes through one constant hash table, filled on the
 * first lookup and only read afterwards. macKeyCodeForKeysym folds a capital letter to lower case,
 * looks the result up and falls back to KeyCode::unknown. Shifted symbols such as XK_exclam and
 * keypad keysyms such as XK_KP_1 have no entry, so a caller has to pass the unshifted main-block
 * keysym.
 */
#include "platform/linux/X11KeyMap.h"

#include "platform/InputEvent.h"

#include <X11/keysym.h>

#include <unordered_map>

namespace sorvane::platform {
namespace {

const std::unordered_map<unsigned long, std::uint16_t>& table() {
  // List a keysym once: which of two entries with equal keys survives is unspecified. Two keysyms
  // may share a code, as XK_Alt_R and XK_ISO_Level3_Shift do.
  static const std::unordered_map<unsigned long, std::uint16_t> map = {
      // Letters (lower case; upper case is folded below).
      {XK_a, 0}, {XK_s, 1}, {XK_d, 2}, {XK_f, 3}, {XK_h, 4}, {XK_g, 5}, {XK_z, 6}, {XK_x, 7}, {XK_c, 8},
      {XK_v, KeyCode::v}, {XK_b, 11}, {XK_q, 12}, {XK_w, 13}, {XK_e, 14}, {XK_r, 15}, {XK_y, 16}, {XK_t, 17},
      {XK_o, 31}, {XK_u, 32}, {XK_i, 34}, {XK_p, 35}, {XK_l, 37}, {XK_j, 38}, {XK_k, 40}, {XK_n, 45}, {XK_m, 46},
      // Digits and punctuation of the main block.
      {XK_1, 18}, {XK_2, 19}, {XK_3, 20}, {XK_4, 21}, {XK_6, 22}, {XK_5, 23}, {XK_equal, 24}, {XK_9, 25},
      {XK_7, 26}, {XK_minus, 27}, {XK_8, 28}, {XK_0, 29}, {XK_bracketright, 30}, {XK_bracketleft, 33},
      {XK_apostrophe, 39}, {XK_semicolon, 41}, {XK_backslash, 42}, {XK_comma, 43}, {XK_slash, 44},
      {XK_period, 47}, {XK_grave, 50},
      // Editing and navigation.
      {XK_Return, 36}, {XK_Tab, 48}, {XK_space, 49}, {XK_BackSpace, 51}, {XK_Escape, KeyCode::escape},
      {XK_Home, 115}, {XK_Prior, 116}, {XK_Delete, 117}, {XK_End, 119}, {XK_Next, 121}, {XK_Left, 123},
      {XK_Right, 124}, {XK_Down, 125}, {XK_Up, 126},
      // Function keys.
      {XK_F1, 122}, {XK_F2, 120}, {XK_F3, 99}, {XK_F4, 118}, {XK_F5, 96}, {XK_F6, 97}, {XK_F7, 98}, {XK_F8, 100},
      {XK_F9, 101}, {XK_F10, 109}, {XK_F11, 103}, {XK_F12, 111}, {XK_F13, 105}, {XK_F14, 107}, {XK_F15, 113},
      {XK_F16, 106}, {XK_F17, 64}, {XK_F18, 79}, {XK_F19, 80}, {XK_F20, 90},
      // Modifiers, left and right apart.
      {XK_Shift_L, KeyCode::shift}, {XK_Shift_R, KeyCode::rightShift}, {XK_Control_L, KeyCode::control},
      {XK_Control_R, KeyCode::rightControl}, {XK_Alt_L, KeyCode::option}, {XK_Alt_R, KeyCode::rightOption},
      {XK_ISO_Level3_Shift, KeyCode::rightOption}, {XK_Super_L, KeyCode::command},
      {XK_Super_R, KeyCode::rightCommand}, {XK_Caps_Lock, KeyCode::capsLock},
  };
  return map;
}

}  // namespace

std::uint16_t macKeyCodeForKeysym(unsigned long keysym) {
  // One offset serves the whole range: XK_Q (0x51) becomes XK_q (0x71), which maps to 12. Accented
  // capitals lie outside it and end up unknown.
  if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
  const auto& map = table();
  const auto it = map.find(keysym);
  // XK_a maps to 0, so 0 is a real key; test for a miss against KeyCode::unknown.
  return it == map.end() ? KeyCode::unknown : it->second;
}

}  // namespace sorvane::platform
