#pragma once
// What the overlay tests on a private X server with the target window share, beside X11WindowTest.h: the pointer
// moved and clicked through xdotool at a screen position (Qt's pixels), the target window's options set in a
// lambda, and the stacking order of the screen's windows as the X server holds it.

#include "TargetWindowClient.h"
#include "X11WindowTest.h"

#include <QPoint>

#include <xcb/xcb.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace sorvane::x11test {

// A screen position as xdotool takes it.
inline std::string at(QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }
inline void moveTo(QPoint p) { run("xdotool mousemove " + at(p)); }
// Clicks `button` at `p` and lets both processes see it.
inline void clickAt(QPoint p, int button = 1) {
  run("xdotool mousemove " + at(p) + " click " + std::to_string(button));
}

inline testkit::TargetWindowClient::Options targetOptions(
    const std::function<void(testkit::TargetWindowClient::Options&)>& set) {
  testkit::TargetWindowClient::Options options;
  set(options);
  return options;
}

// The windows of the screen from the bottom up.
inline std::vector<xcb_window_t> stacking() {
  std::vector<xcb_window_t> out;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, screen->root), nullptr)) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    out.assign(children, children + xcb_query_tree_children_length(tree));
    std::free(tree);
  }
  xcb_disconnect(c);
  return out;
}

}  // namespace sorvane::x11test
