/*
 * Turns asynchronous signals into ordinary event-loop calls: the handler sends one byte per signal
 * into a pipe, and the loop later drains it and emits.
 */
#include "platform/linux/PosixTerminationSignals.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace sorvane::platform {

namespace {
int writeEnd = -1;

void onSignal(int number) {
  // The interrupted code may be about to read errno, which write can change.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const ssize_t written = ::write(writeEnd, &byte, 1);
  errno = saved;
}

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
}  // namespace

PosixTerminationSignals::PosixTerminationSignals(QObject* parent) : TerminationSignals(parent) {
  // Non-blocking, so a full pipe cannot stall the handler and an empty one ends drain's loop.
  if (::pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return;
  writeEnd = pipe_[1];
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &PosixTerminationSignals::drain);
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : kSignals) ::sigaction(number, &action, nullptr);
}

PosixTerminationSignals::~PosixTerminationSignals() {
  // Default actions return first, before the descriptor onSignal writes to is closed.
  for (int number : kSignals) ::signal(number, SIG_DFL);
  writeEnd = -1;
  notifier_.reset();
  for (int fd : pipe_) {
    if (fd >= 0) ::close(fd);
  }
}

void PosixTerminationSignals::drain() {
  unsigned char byte = 0;
  while (::read(pipe_[0], &byte, 1) == 1) emit received(byte);
}

}  // namespace sorvane::platform
