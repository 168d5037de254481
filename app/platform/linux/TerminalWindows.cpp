/*
 * Finds the class of the window that has the keyboard focus and picks the key chord that pastes
 * into it. focusedWindowClass() is the part that talks to the X server; pasteChordFor() works on
 * the two strings it yields, comparing them in lower case with the lists and a few name patterns.
 * A class that matches nothing gets plain Ctrl+V.
 */
#include <QString>

#include "platform/linux/TerminalWindows.h"

#include "platform/linux/FocusedWindow.h"
#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xutil.h>

#include <array>

namespace sorvane::platform {

namespace {

// Class or instance names of terminal emulators whose paste shortcut is Ctrl+Shift+V, lower case.
constexpr std::array kTerminalClasses = {
    "gnome-terminal", "gnome-terminal-server", "konsole", "xfce4-terminal", "mate-terminal", "lxterminal",
    "qterminal", "terminator", "tilix", "alacritty", "kitty", "wezterm", "org.wezfurlong.wezterm", "st", "st-256color",
    "sakura", "guake", "tilda", "yakuake", "terminology", "foot", "kgx", "org.gnome.console", "deepin-terminal",
    "io.elementary.terminal", "cool-retro-term", "ptyxis", "org.gnome.ptyxis", "blackbox", "com.raggesilver.blackbox",
};

// Terminals without Ctrl+Shift+V: xterm and its relatives, the rxvt family. They paste PRIMARY with Shift+Insert.
constexpr std::array kXtermLikeClasses = {"xterm", "uxterm", "lxterm", "koi8rxterm", "aterm", "eterm", "mlterm"};

bool isKnown(const QString& lower, const auto& list) {
  for (const char* known : list)
    if (lower == QLatin1String(known)) return true;
  return false;
}

// The rxvt family is matched by substring, so "URxvt" counts without being in the list.
bool isXtermLikeName(const QString& name) {
  const QString lower = name.toLower();
  return isKnown(lower, kXtermLikeClasses) || lower.contains(QLatin1String("rxvt"));
}

bool isTerminalName(const QString& name) {
  const QString lower = name.toLower();
  if (isKnown(lower, kTerminalClasses) || isXtermLikeName(lower)) return true;
  // Terminals the list does not know usually say so in their class.
  return lower.contains(QLatin1String("terminal")) || lower.endsWith(QLatin1String("term"));
}

std::optional<WindowClass> classOf(Display* display, Window window) {
  XClassHint hint{nullptr, nullptr};
  if (XGetClassHint(display, window, &hint) == 0) return std::nullopt;
  // Either name may be null and then reads as empty. QString keeps its own copy, so Xlib's strings
  // can be freed before returning.
  WindowClass out{QString::fromLocal8Bit(hint.res_name ? hint.res_name : ""),
                  QString::fromLocal8Bit(hint.res_class ? hint.res_class : "")};
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return out;
}

}  // namespace

bool isTerminalWindowClass(const WindowClass& windowClass) {
  return isTerminalName(windowClass.className) || isTerminalName(windowClass.instance);
}

// The order matters: "XTerm" passes isTerminalWindowClass() too, so asking that first would give
// Ctrl+Shift+V, which xterm does not paste with.
PasteChord pasteChordFor(const WindowClass& windowClass) {
  if (isXtermLikeName(windowClass.className) || isXtermLikeName(windowClass.instance)) return PasteChord::shiftInsert;
  return isTerminalWindowClass(windowClass) ? PasteChord::ctrlShiftV : PasteChord::ctrlV;
}

QString chordName(PasteChord chord) {
  switch (chord) {
    case PasteChord::ctrlV: return QStringLiteral("Ctrl+V");
    case PasteChord::ctrlShiftV: return QStringLiteral("Ctrl+Shift+V");
    case PasteChord::shiftInsert: return QStringLiteral("Shift+Insert");
  }
  return {};
}

std::optional<WindowClass> focusedWindowClass(Display* display) {
  X11ErrorTrap trap(display);  // the window may close while we look at it
  if (auto active = activeWindow(display)) {
    if (auto cls = classOf(display, *active)) return cls;
  }
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  const Window root = DefaultRootWindow(display);
  // The focus may sit on an inner window without a class, so climb from parent to parent until one
  // has it. None and PointerRoot are not windows that can be queried, and reaching the root ends
  // the search without a value.
  for (Window w = focus; w != None && w != PointerRoot && w != root;) {
    if (auto cls = classOf(display, w)) return cls;
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, w, &rootReturn, &parent, &children, &count) == 0) break;
    // Only the parent is wanted, but Xlib allocates the child list as well, so it is freed on each
    // step.
    if (children) XFree(children);
    w = parent;
  }
  return std::nullopt;
}

}  // namespace sorvane::platform
