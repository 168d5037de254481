#pragma once
// Turns SIGTERM, SIGINT and SIGHUP into a Qt signal on the main thread. The handlers only write the signal number
// to a pipe (async-signal-safe); a socket notifier reads it in the event loop. One instance per process.

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace sorvane {

class TerminationSignals : public QObject {
  Q_OBJECT
 public:
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

 signals:
  void received(int signalNumber);

 private:
  void drain();

  int pipe_[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace sorvane
