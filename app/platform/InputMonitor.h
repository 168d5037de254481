#pragma once
// Watching the keyboard and the mouse: global monitors see the events of every other application, local
// monitors the events bound for this application's own windows (and may swallow them). Mirrors of each other:
// while a window of ours has the keyboard focus the global monitors see none of its keys, only the local ones do.
//
//   auto token = monitor.addGlobalMonitor(InputMonitor::keyDown | InputMonitor::keyUp,
//                                         [this](const InputEvent& e) { onKey(e); });
//   auto local = monitor.addLocalMonitor(InputMonitor::keyDown, [this](const InputEvent& e) {
//     return isMine(e) ? InputMonitor::Disposition::swallow : InputMonitor::Disposition::passOn;
//   });
//   token.reset();  // removes the monitor
//
// Handlers run on the thread that owns the monitor (the main thread); a handler may add or remove monitors,
// including its own. Keys the application sends itself (see SyntheticInputGuard) never reach a global monitor.
// Privacy: a monitor sees every keystroke of the desktop. Implementations keep no more than the set of keys held
// down and never log, store or pass on a key except to the handlers.

#include "platform/InputEvent.h"

#include <functional>
#include <memory>

namespace sorvane::platform {

// A registered monitor or observer; destroying it removes it.
class MonitorToken {
 public:
  virtual ~MonitorToken() = default;
};

class InputMonitor {
 public:
  // Which events a monitor wants: any combination of the bits below.
  using EventMask = unsigned;
  static constexpr EventMask flagsChanged = 1u << static_cast<int>(InputEvent::Type::flagsChanged);
  static constexpr EventMask keyDown = 1u << static_cast<int>(InputEvent::Type::keyDown);
  static constexpr EventMask keyUp = 1u << static_cast<int>(InputEvent::Type::keyUp);
  static constexpr EventMask mouseDown = 1u << static_cast<int>(InputEvent::Type::mouseDown);
  static constexpr bool wants(EventMask mask, InputEvent::Type type) {
    return (mask & (1u << static_cast<int>(type))) != 0;
  }

  enum class Disposition { passOn, swallow };
  using GlobalHandler = std::function<void(const InputEvent&)>;
  // Local handlers run in the order they were added; the first that swallows an event ends its delivery.
  using LocalHandler = std::function<Disposition(const InputEvent&)>;

  virtual ~InputMonitor() = default;

  [[nodiscard]] virtual std::unique_ptr<MonitorToken> addGlobalMonitor(EventMask mask, GlobalHandler handler) = 0;
  [[nodiscard]] virtual std::unique_ptr<MonitorToken> addLocalMonitor(EventMask mask, LocalHandler handler) = 0;
  // Runs `handler` each time the application becomes active.
  [[nodiscard]] virtual std::unique_ptr<MonitorToken> addActivationObserver(std::function<void()> handler) = 0;
};

// The bookkeeping every InputMonitor needs: the registered handlers and their delivery. Single-threaded.
class MonitorRegistry {
 public:
  MonitorRegistry();
  ~MonitorRegistry();
  MonitorRegistry(const MonitorRegistry&) = delete;
  MonitorRegistry& operator=(const MonitorRegistry&) = delete;

  std::unique_ptr<MonitorToken> addGlobal(InputMonitor::EventMask mask, InputMonitor::GlobalHandler handler);
  std::unique_ptr<MonitorToken> addLocal(InputMonitor::EventMask mask, InputMonitor::LocalHandler handler);
  std::unique_ptr<MonitorToken> addActivation(std::function<void()> handler);

  // Delivery. A handler removed by an earlier handler of the same delivery is not called.
  void deliverGlobal(const InputEvent& event);
  InputMonitor::Disposition deliverLocal(const InputEvent& event);
  void deliverActivation();

  bool hasGlobal(InputEvent::Type type) const;
  bool hasLocal(InputEvent::Type type) const;
  std::size_t globalCount() const;
  std::size_t localCount() const;
  std::size_t activationCount() const;

  struct Entries;

 private:
  std::shared_ptr<Entries> entries_;
};

}  // namespace sorvane::platform
