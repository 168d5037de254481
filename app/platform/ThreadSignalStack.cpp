/*
 * Gives the calling thread a heap-allocated alternate signal stack through sigaltstack, unless it
 * already has one, and disables it again on destruction.
 */
#include "platform/ThreadSignalStack.h"

#include <signal.h>

namespace sorvane::platform {

ThreadSignalStack::ThreadSignalStack() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  memory_ = std::make_unique<char[]>(kSize);
  stack_t stack{};
  stack.ss_sp = memory_.get();
  stack.ss_size = kSize;
  installed_ = sigaltstack(&stack, nullptr) == 0;
  if (!installed_) memory_.reset();
}

void ThreadSignalStack::ensureForCurrentThread() { [[maybe_unused]] thread_local const ThreadSignalStack stack; }

bool ThreadSignalStack::currentThreadHasOne() {
  stack_t current{};
  return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

ThreadSignalStack::~ThreadSignalStack() {
  if (!installed_) return;
  // Members are destroyed after this body, so the kernel must let go of memory_ here, before it is
  // freed.
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  sigaltstack(&off, nullptr);
}

}  // namespace sorvane::platform
