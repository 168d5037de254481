#pragma once
// InputMonitor for X11 sessions.
//
// Global monitors: XInput2 raw key and button events (wheel buttons included) of every master device, selected on
// the root window over a connection of its own and read on the owning thread through a socket notifier. Raw events
// carry no repeat flag and no modifier state, so a KeyStateTracker derives both from the keys held. Raw events are
// dropped:
//  - key presses other than Escape while a window of this application has the keyboard focus, and clicks while
//    one lies under the pointer: the local monitors see those, and a press must not count twice. Releases always
//    come through, so a hold ends whichever window has the focus when its key comes up;
//  - events from an XTEST device (the one every XTest client sends through, we included) while the
//    SyntheticInputGuard is held, and those the server made before its last release (on each release the monitor
//    syncs its connection and drops every older XTEST event). They are our own keys: they do not count as held
//    either, so a modifier we lift and press again around our keys stays held for the monitor. Events from any
//    other device (the user's keyboard and mouse) are never dropped for the guard.
// Local monitors: an application-wide Qt event filter, installed only while a local monitor exists, that reads
// the key events and mouse-button presses of this application's windows (X keycodes and button numbers, as Qt
// reports them on X11), each once, at its window, and swallows those a handler swallows. A key press is delivered at
// its ShortcutOverride, so that a handler that swallows it also keeps the application's shortcuts from taking it. The activation observer follows QGuiApplication::applicationStateChanged.
//
// Needs a QGuiApplication for the focus checks and the local path (with a bare QCoreApplication every raw event
// counts as another application's). Not for Wayland sessions: raw XInput2 events show only X11 clients' input.
// Single-threaded: create, use and destroy it on the thread that runs its event loop (the main thread). One
// monitor per guard: it takes the guard's release listener.

#include "platform/InputMonitor.h"
#include "platform/KeyStateTracker.h"
#include "platform/SyntheticInputGuard.h"

#include "common/Expected.h"

#include <QObject>
#include <QString>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
struct _XDisplay;

namespace sorvane::platform {

class X11InputMonitor final : public QObject, public InputMonitor {
 public:
  // Opens a connection to $DISPLAY (or `displayName`) and starts reading raw events. Fails with a message when
  // there is no X server or it lacks XInput 2.1.
  static quillon::Expected<std::unique_ptr<X11InputMonitor>, QString> create(SyntheticInputGuard& guard,
                                                                             const QString& displayName = {});
  ~X11InputMonitor() override;

  [[nodiscard]] std::unique_ptr<MonitorToken> addGlobalMonitor(EventMask mask, GlobalHandler handler) override;
  [[nodiscard]] std::unique_ptr<MonitorToken> addLocalMonitor(EventMask mask, LocalHandler handler) override;
  [[nodiscard]] std::unique_ptr<MonitorToken> addActivationObserver(std::function<void()> handler) override;

  // Waits until the server has sent everything it made so far and delivers it. For tests and benchmarks that
  // need to know an input has been seen; the application relies on the socket notifier alone.
  void processPendingEvents();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct DisplayCloser {
    void operator()(_XDisplay* display) const;
  };

  X11InputMonitor(std::unique_ptr<_XDisplay, DisplayCloser> display, int xiOpcode, SyntheticInputGuard& guard);

  void readEvents();
  void handleQueuedEvents();
  void handleRawEvent(int evtype, unsigned detail, unsigned long serial, int source,
                      std::optional<std::chrono::steady_clock::time_point> time);
  // The steady-clock moment of an event stamped with the server's time; no value when the server's clock is another.
  static std::optional<std::chrono::steady_clock::time_point> steadyTimeOf(unsigned long serverTime);
  void findXTestDevices();
  bool dropForGuard(unsigned long serial);
  void accountForReleases();
  bool ownWindowHasFocus() const;
  bool ownWindowUnderPointer() const;
  void rebuildKeyMap();
  void seedHeldKeys();
  void updateLocalFilter();

  std::unique_ptr<_XDisplay, DisplayCloser> display_;
  int xiOpcode_;
  SyntheticInputGuard& guard_;
  QSocketNotifier* notifier_ = nullptr;
  std::array<std::uint16_t, 256> keyMap_{};  // X keycode -> macOS key code
  std::vector<int> xtestDevices_;            // the XInput ids of the server's XTEST devices

  // Guard bookkeeping: the releases already accounted for, and the serial below which events are echoes.
  std::uint64_t seenReleases_ = 0;
  unsigned long dropBeforeSerial_ = 0;

  KeyStateTracker globalKeys_;
  KeyStateTracker localKeys_;
  // The key press last delivered at its ShortcutOverride, until its KeyPress (or release) comes.
  struct OverriddenPress {
    unsigned physicalKey;
    bool swallowed;
  };
  std::optional<OverriddenPress> overridden_;
  MonitorRegistry registry_;
  bool filterInstalled_ = false;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace sorvane::platform
