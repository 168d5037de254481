#pragma once
// InputMonitor for tests: the test plays events into the global or the local monitors and the activation
// observers, and can see which monitors are registered.
//
//   FakeInputMonitor m;
//   m.press(KeyCode::rightControl);   // flagsChanged with Right Control held, to the global monitors
//   m.release(KeyCode::rightControl);
//   m.pressLocal(KeyCode::v);          // keyDown to the local monitors; tells whether one swallowed it
//   m.click(4);                        // mouseDown of button 4 (the wheel) to the global monitors
//
// press()/release() keep the held keys like the X11 monitor does: modifiers give flagsChanged with the flags of
// what is held, other keys keyDown/keyUp, and a second press of a held key is a repeat.

#include "platform/InputMonitor.h"
#include "platform/KeyStateTracker.h"

namespace sorvane::platform {

class FakeInputMonitor final : public InputMonitor {
 public:
  [[nodiscard]] std::unique_ptr<MonitorToken> addGlobalMonitor(EventMask mask, GlobalHandler handler) override {
    return registry_.addGlobal(mask, std::move(handler));
  }
  [[nodiscard]] std::unique_ptr<MonitorToken> addLocalMonitor(EventMask mask, LocalHandler handler) override {
    return registry_.addLocal(mask, std::move(handler));
  }
  [[nodiscard]] std::unique_ptr<MonitorToken> addActivationObserver(std::function<void()> handler) override {
    return registry_.addActivation(std::move(handler));
  }

  // Global path.
  void press(std::uint16_t keyCode) {
    if (auto e = global_.press(keyCode, keyCode)) registry_.deliverGlobal(*e);
  }
  void release(std::uint16_t keyCode) {
    if (auto e = global_.release(keyCode, keyCode)) registry_.deliverGlobal(*e);
  }
  void click(int button = 1) {
    InputEvent e;
    e.type = InputEvent::Type::mouseDown;
    e.button = button;
    registry_.deliverGlobal(e);
  }
  void emitGlobal(const InputEvent& event) { registry_.deliverGlobal(event); }

  // Local path (a key while a window of ours has the focus): the answer is whether a local monitor swallowed the
  // event (false when none saw it). As on X11, the global path keeps track of the press and delivers it only when
  // it is Escape, and delivers every release too.
  bool pressLocal(std::uint16_t keyCode) { return pressLocal(keyCode, keyCode); }
  // A press of the physical key `physicalKey` (below 256) reported as `keyCode`, e.g. KeyCode::unknown.
  bool pressLocal(unsigned physicalKey, std::uint16_t keyCode) {
    if (auto g = global_.press(physicalKey, keyCode); g && keyCode == KeyCode::escape) registry_.deliverGlobal(*g);
    const auto e = local_.press(physicalKey, keyCode);
    return e && registry_.deliverLocal(*e) == Disposition::swallow;
  }
  bool releaseLocal(std::uint16_t keyCode) {
    const auto e = local_.release(keyCode, keyCode);
    const bool swallowed = e && registry_.deliverLocal(*e) == Disposition::swallow;
    if (auto g = global_.release(keyCode, keyCode)) registry_.deliverGlobal(*g);
    return swallowed;
  }

  void becomeActive() { registry_.deliverActivation(); }

  const MonitorRegistry& registry() const { return registry_; }

 private:
  // Key codes below 256 double as physical keys; KeyCode::unknown is not tracked.
  KeyStateTracker global_;
  KeyStateTracker local_;
  MonitorRegistry registry_;
};

}  // namespace sorvane::platform
