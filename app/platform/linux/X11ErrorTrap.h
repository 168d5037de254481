#pragma once
// Catches X protocol errors of the calls made while it lives (windows may vanish between two requests, and Xlib's
// default handler would end the process). The previous handler comes back when the trap ends. Xlib's handler is
// process-wide: while a trap lives, errors of other Xlib connections are caught too and only counted.
//
// Thread-safety: one trap at a time per process (the key sender's worker is the only user).

#include <X11/Xlib.h>

#include <atomic>

namespace sorvane::platform {

class X11ErrorTrap {
 public:
  explicit X11ErrorTrap(Display* display) : display_(display) {
    errors().store(0);
    previous_ = XSetErrorHandler(&X11ErrorTrap::handle);
  }
  ~X11ErrorTrap() {
    XSync(display_, False);
    XSetErrorHandler(previous_);
  }
  X11ErrorTrap(const X11ErrorTrap&) = delete;
  X11ErrorTrap& operator=(const X11ErrorTrap&) = delete;

  // Errors so far (syncs first, so every request made before counts).
  int errorCount() {
    XSync(display_, False);
    return errors().load();
  }

 private:
  static std::atomic<int>& errors() {
    static std::atomic<int> count{0};
    return count;
  }
  static int handle(Display*, XErrorEvent*) {
    errors().fetch_add(1);
    return 0;
  }

  Display* display_;
  XErrorHandler previous_;
};

}  // namespace sorvane::platform
