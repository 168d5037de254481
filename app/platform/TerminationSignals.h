#pragma once
// The requests to end the process that arrive from outside (SIGTERM, SIGINT, SIGHUP), delivered as a Qt signal on
// the main thread while the object lives.

#include <QObject>

namespace sorvane::platform {

class TerminationSignals : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  ~TerminationSignals() override = default;

 signals:
  void received(int signalNumber);
};

}  // namespace sorvane::platform
