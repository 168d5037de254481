#pragma once
// AccessibilityBus over AT-SPI 2 (libatspi). libatspi keeps process-wide state and Qt owns the default GLib main
// context, so all of it runs on one thread of this object with a main context of its own; make one per process.
//
// The focused element of each application is tracked from focus events; when none is known (or it has lost the
// focus since) a bounded walk of the application's tree, active windows first, finds it.
//
// Toolkits count text offsets differently: GTK in characters as AT-SPI says, Qt in UTF-16 units. The elements
// convert Qt's offsets, so that callers see Unicode scalars throughout.
//
// The bus status functions (reachable, enabled, enable) talk to the session bus through Qt D-Bus: main thread only,
// blocking with a short time-out.

#include "platform/AccessibilityBus.h"

#include "common/Expected.h"

#include <QString>

#include <memory>

namespace sorvane::platform {

class AtspiAccessibilityBus final : public AccessibilityBus {
 public:
  static constexpr int kTimeoutMs = 1000;  // the status calls on the session bus
  // Each call to an application when the caller sets no time-out (libatspi's own default).
  static constexpr std::chrono::milliseconds defaultTimeout{800};
  // At most this many elements are looked at when the focus is searched by walking an application's tree.
  static constexpr int walkLimit = 4000;

  AtspiAccessibilityBus();
  ~AtspiAccessibilityBus() override;  // finishes the running job, drops the others, stops the thread
  AtspiAccessibilityBus(const AtspiAccessibilityBus&) = delete;
  AtspiAccessibilityBus& operator=(const AtspiAccessibilityBus&) = delete;

  void post(std::function<void()> job) override;
  std::unique_ptr<AccessibleElement> focusedElement(int64_t pid,
                                                    std::optional<std::chrono::milliseconds> timeout) override;

  // The bus answers GetAddress, a connection to that address succeeds, and IsEnabled (org.a11y.Status on
  // org.a11y.Bus, which toolkits read to decide whether to export their widgets) is true.
  static bool isReachableAndEnabled();
  // Sets IsEnabled to true.
  static quillon::Expected<void, QString> enable();

 private:
  struct Loop;
  std::unique_ptr<Loop> loop_;
};

}  // namespace sorvane::platform
