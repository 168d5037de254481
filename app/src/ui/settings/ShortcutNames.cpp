/*
 * Makes readable names for key bindings from two tables, one for key codes and one for modifier
 * bits. The modifier symbols are collected first; then either the key's name is added or, for a
 * modifier-only binding, the symbols stand alone or give way to the name of the one physical key.
 */
#include "src/ui/settings/ShortcutNames.h"

#include "platform/InputEvent.h"

#include <QStringList>

#include <array>
#include <utility>

namespace sorvane {

namespace {

using platform::ModifierFlag::command;
using platform::ModifierFlag::control;
using platform::ModifierFlag::function;
using platform::ModifierFlag::option;
using platform::ModifierFlag::shift;

struct NamedKey {
  std::uint16_t code;
  const char* name;
};

// The lookup goes through the table from the start, so the order of the entries does not affect
// the result. The size is written out and must grow with each added key, or the table does not
// compile.
constexpr std::array<NamedKey, 78> kKeyNames{{
    {0, "A"},   {1, "S"},   {2, "D"},   {3, "F"},   {4, "H"},   {5, "G"},   {6, "Z"},   {7, "X"},
    {8, "C"},   {9, "V"},   {11, "B"},  {12, "Q"},  {13, "W"},  {14, "E"},  {15, "R"},  {16, "Y"},
    {17, "T"},  {18, "1"},  {19, "2"},  {20, "3"},  {21, "4"},  {22, "6"},  {23, "5"},  {24, "="},
    {25, "9"},  {26, "7"},  {27, "-"},  {28, "8"},  {29, "0"},  {30, "]"},  {31, "O"},  {32, "U"},
    {33, "["},  {34, "I"},  {35, "P"},  {36, "Return"}, {37, "L"}, {38, "J"}, {39, "'"}, {40, "K"},
    {41, ";"},  {42, "\\"}, {43, ","},  {44, "/"},  {45, "N"},  {46, "M"},  {47, "."},  {48, "Tab"},
    {49, "Space"}, {50, "`"}, {51, "Delete"}, {53, "Escape"}, {54, "Right ⌘"}, {55, "Left ⌘"}, {56, "Left ⇧"},
    {57, "⇪"},  {58, "Left ⌥"}, {59, "Left ⌃"}, {60, "Right ⇧"}, {61, "Right ⌥"}, {62, "Right ⌃"}, {63, "fn"},
    {96, "F5"}, {97, "F6"}, {98, "F7"}, {99, "F3"}, {100, "F8"}, {101, "F9"}, {103, "F11"}, {109, "F10"},
    {111, "F12"}, {118, "F4"}, {120, "F2"}, {122, "F1"}, {123, "←"}, {124, "→"}, {125, "↓"}, {126, "↑"},
}};

// The order here is the order in the displayed name, whatever the order in which the keys were
// pressed.
constexpr std::array<std::pair<std::uint64_t, const char*>, 5> kModifierSymbols{{
    {function, "fn"}, {control, "⌃"}, {option, "⌥"}, {shift, "⇧"}, {command, "⌘"},
}};

}  // namespace

QString shortcutKeyName(std::uint16_t keyCode) {
  for (const auto& key : kKeyNames)
    if (key.code == keyCode) return QString::fromUtf8(key.name);
  // Codes missing from the table end up here: 52 gives "Key(52)".
  return QStringLiteral("Key(%1)").arg(keyCode);
}

QString shortcutDisplayName(std::uint16_t keyCode, std::uint64_t modifierFlags, bool isModifierOnly) {
  QStringList parts;
  // Collects only the bits that have a symbol, so that other bits in modifierFlags cannot spoil
  // the comparison with a single modifier below.
  std::uint64_t named = 0;
  for (const auto& [bit, symbol] : kModifierSymbols) {
    if ((modifierFlags & bit) == 0) continue;
    parts << QString::fromUtf8(symbol);
    named |= bit;
  }
  if (isModifierOnly) {
    if (parts.isEmpty()) return QStringLiteral("?");
    // One modifier key alone: its own name, which tells left from right.
    if (parts.size() == 1 && platform::ModifierKeys::flagOf(keyCode) == named) return shortcutKeyName(keyCode);
    // Several modifiers, or one that is not the modifier of keyCode. The key code then plays no
    // part: (62, 0x160000, true) gives "⌃ + ⇧ + ⌘", with no left or right.
    return parts.join(QStringLiteral(" + "));
  }
  // Without modifiers the list holds just the key, so code 96 with no flags gives "F5" and no " +
  // ".
  parts << shortcutKeyName(keyCode);
  return parts.join(QStringLiteral(" + "));
}

}  // namespace sorvane
