#pragma once
// The "sending" guard shared by the synthetic key sender and the global input monitor.
//
// Keys that the application sends through XTest (paste, typing) come back to the global monitor as raw events of
// the server's XTEST device; other tools send through that device too. So the sender holds the guard around each
// burst of its own events, and the monitor drops the XTEST device's events that arrive while the guard is held or
// were made before its last release. The user's keyboard and mouse are other devices: never dropped.
//
// Sender's contract: take a Hold before the first synthetic event of a burst (a lifted modifier included) and let
// it go only after the X server has processed the last one (XSync on the sending connection). The monitor then
// drops every XTEST event the server made before the release: told of the release by its listener, it syncs its
// own connection and drops what is older.
//
// One guard per application, made by its owner and handed to both sides (it is not a global).
// Thread-safety: every member may be called from any thread. The release listener runs on the releasing thread,
// under the guard's lock: it must be short and must not take or release a hold.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace sorvane::platform {

class SyntheticInputGuard {
 public:
  // While a Hold lives the guard is held. Movable, not copyable.
  class [[nodiscard]] Hold {
   public:
    Hold(Hold&& other) noexcept : guard_(other.guard_) { other.guard_ = nullptr; }
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        release();
        guard_ = other.guard_;
        other.guard_ = nullptr;
      }
      return *this;
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { release(); }

    // Lets go early; nothing happens when already released.
    void release() {
      if (guard_ == nullptr) return;
      guard_->state_.fetch_add(kReleaseUnit - 1, std::memory_order_acq_rel);
      guard_->notifyRelease();
      guard_ = nullptr;
    }

   private:
    friend class SyntheticInputGuard;
    explicit Hold(SyntheticInputGuard* guard) : guard_(guard) {}
    SyntheticInputGuard* guard_;
  };

  // One consistent reading: how many holds are alive, and how many have ended so far.
  struct Snapshot {
    std::uint32_t holders = 0;
    std::uint64_t releases = 0;
    bool isHeld() const { return holders != 0; }
  };

  SyntheticInputGuard() = default;
  SyntheticInputGuard(const SyntheticInputGuard&) = delete;
  SyntheticInputGuard& operator=(const SyntheticInputGuard&) = delete;

  Hold hold() {
    state_.fetch_add(1, std::memory_order_acq_rel);
    return Hold(this);
  }

  Snapshot snapshot() const {
    const std::uint64_t s = state_.load(std::memory_order_acquire);
    return {static_cast<std::uint32_t>(s & (kReleaseUnit - 1)), s >> kReleaseShift};
  }

  // Called after every release (one listener; an empty function removes it). Once this returns, the previous
  // listener is never called again.
  void setReleaseListener(std::function<void()> listener) {
    std::lock_guard lock(listenerMutex_);
    listener_ = std::move(listener);
  }

 private:
  void notifyRelease() {
    std::lock_guard lock(listenerMutex_);
    if (listener_) listener_();
  }

  // Holder count in the low 24 bits, release count above: a release is one atomic step that drops the count and
  // bumps the releases together, so a reader never sees the count at zero without the release that brought it there.
  static constexpr unsigned kReleaseShift = 24;
  static constexpr std::uint64_t kReleaseUnit = std::uint64_t{1} << kReleaseShift;
  std::atomic<std::uint64_t> state_{0};
  std::mutex listenerMutex_;
  std::function<void()> listener_;
};

}  // namespace sorvane::platform
