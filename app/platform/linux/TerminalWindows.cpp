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

bool isTerminalName(const QString& name) {
  const QString lower = name.toLower();
  for (const char* known : kTerminalClasses)
    if (lower == QLatin1String(known)) return true;
  return false;
}

std::optional<WindowClass> classOf(Display* display, Window window) {
  XClassHint hint{nullptr, nullptr};
  if (XGetClassHint(display, window, &hint) == 0) return std::nullopt;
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

std::optional<WindowClass> focusedWindowClass(Display* display) {
  X11ErrorTrap trap(display);  // the window may close while we look at it
  if (auto active = activeWindow(display)) {
    if (auto cls = classOf(display, *active)) return cls;
  }
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  const Window root = DefaultRootWindow(display);
  for (Window w = focus; w != None && w != PointerRoot && w != root;) {
    if (auto cls = classOf(display, w)) return cls;
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, w, &rootReturn, &parent, &children, &count) == 0) break;
    if (children) XFree(children);
    w = parent;
  }
  return std::nullopt;
}

}  // namespace sorvane::platform
