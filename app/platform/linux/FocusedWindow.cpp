/*
 * Asks the X server which window is focused. focusedWindow() trusts the window manager's property
 * when activeWindow() can read it, and otherwise climbs from the input focus to the child of the
 * root that contains it.
 */
#include "platform/linux/FocusedWindow.h"

#include "platform/linux/X11ErrorTrap.h"

#include <X11/Xatom.h>

namespace sorvane::platform {

std::optional<unsigned long> activeWindow(Display* display) {
  const Atom property = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, DefaultRootWindow(display), property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &remaining, &data) != Success)
    return std::nullopt;
  std::optional<unsigned long> out;
  // Xlib delivers format 32 items as unsigned long, whatever its size, so the data can be read as
  // a Window.
  if (data && type == XA_WINDOW && format == 32 && count == 1) {
    const Window w = *reinterpret_cast<Window*>(data);
    if (w != None) out = w;
  }
  if (data) XFree(data);
  return out;
}

std::optional<unsigned long> focusedWindow(Display* display) {
  if (auto active = activeWindow(display)) return active;
  X11ErrorTrap trap(display);  // the window may close while we climb
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  const Window root = DefaultRootWindow(display);
  // The focus is often on an inner widget: with root > A > B and focus on B, the first pass moves
  // to A and the second returns A.
  for (Window w = focus; w != None && w != PointerRoot && w != root;) {
    Window rootReturn = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    // Zero means the query failed, for instance because the window has closed; the answer is then
    // no value.
    if (XQueryTree(display, w, &rootReturn, &parent, &children, &count) == 0) break;
    if (children) XFree(children);
    if (parent == root) return w;
    w = parent;
  }
  return std::nullopt;
}

}  // namespace sorvane::platform
