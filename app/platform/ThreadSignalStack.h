#pragma once
// An alternate signal stack for the calling thread, for as long as the object lives. Signal handlers installed
// with SA_ONSTACK (the crash handlers) run on it, so a thread that overflows its own stack still gets its crash
// recorded. The stack is per thread: every thread the application starts makes one first thing, as a local of
// its thread function. A thread that already has an alternate stack keeps it.
//
// Threads the application does not start itself (thread-pool workers, the sound server's loop) have no thread
// function to hold a local: code that runs there calls ensureForCurrentThread() first.
//
// Not copyable; create and destroy on the same thread.

#include <memory>

namespace sorvane::platform {

class ThreadSignalStack {
 public:
  static constexpr size_t kSize = 64 * 1024;

  ThreadSignalStack();
  ~ThreadSignalStack();
  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

  // False when the thread already had an alternate stack or the system refused this one.
  bool installed() const { return installed_; }

  // Gives the calling thread an alternate stack that lasts until the thread ends. Cheap after the first call on a
  // thread.
  static void ensureForCurrentThread();

  // Whether the calling thread has an alternate signal stack now.
  static bool currentThreadHasOne();

 private:
  std::unique_ptr<char[]> memory_;
  bool installed_ = false;
};

}  // namespace sorvane::platform
