#pragma once
// The termination signals over POSIX handlers: SIGTERM, SIGINT and SIGHUP become `received` on the main thread. The handlers only write the signal number
// to a pipe (async-signal-safe); a socket notifier reads it in the event loop. One instance per process.

#include "platform/TerminationSignals.h"

#include <QSocketNotifier>

#include <memory>

namespace sorvane::platform {

class PosixTerminationSignals final : public TerminationSignals {
  Q_OBJECT
 public:
  explicit PosixTerminationSignals(QObject* parent = nullptr);
  ~PosixTerminationSignals() override;

 private:
  void drain();

  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace sorvane::platform
