#pragma once
// Keys as a physical keyboard sends them: through one of the X server's own keyboard devices (Xvfb's "Xvfb
// keyboard"), not the XTEST device that xdotool and the application's own key sender use, so that a monitor which
// tells synthetic keys by their device takes these for the user's.
//
//   PhysicalKeyboard user(session.display());
//   user.press(XK_Control_R); ... user.release(XK_Control_R);
//
// Header only; the includer links x11, xi and xtst. Not thread-safe.

#include <X11/Xlib.h>
#include <X11/extensions/XInput.h>
#include <X11/extensions/XTest.h>

#include <cstring>
#include <string>

namespace sorvane::testkit {

class PhysicalKeyboard {
 public:
  explicit PhysicalKeyboard(const std::string& display = {})
      : display_(XOpenDisplay(display.empty() ? nullptr : display.c_str())) {
    if (!display_) return;
    int count = 0;
    XDeviceInfo* devices = XListInputDevices(display_, &count);
    for (int i = 0; i < count && !keyboard_; ++i) {
      if (devices[i].use == IsXExtensionKeyboard && std::strstr(devices[i].name, "XTEST") == nullptr)
        keyboard_ = XOpenDevice(display_, devices[i].id);
    }
    if (devices) XFreeDeviceList(devices);
  }
  ~PhysicalKeyboard() {
    if (keyboard_) XCloseDevice(display_, keyboard_);
    if (display_) XCloseDisplay(display_);
  }
  PhysicalKeyboard(const PhysicalKeyboard&) = delete;
  PhysicalKeyboard& operator=(const PhysicalKeyboard&) = delete;

  bool ok() const { return keyboard_ != nullptr; }
  void press(KeySym sym) { send(sym, true); }
  void release(KeySym sym) { send(sym, false); }
  // Whether the server has the key down (from whichever device).
  bool isDown(KeySym sym) {
    char keys[32];
    XQueryKeymap(display_, keys);
    const unsigned kc = XKeysymToKeycode(display_, sym);
    return (keys[kc / 8] & (1 << (kc % 8))) != 0;
  }

 private:
  void send(KeySym sym, bool down) {
    XTestFakeDeviceKeyEvent(display_, keyboard_, XKeysymToKeycode(display_, sym), down, nullptr, 0, CurrentTime);
    XSync(display_, False);
  }

  Display* display_;
  XDevice* keyboard_ = nullptr;
};

}  // namespace sorvane::testkit
