#pragma once
// One copy of the application per user: the first copy holds a per-user lock and hears later copies' requests to
// show itself; a later copy finds the lock taken, asks the holder to show itself and goes. Main thread only; the
// holder needs a running event loop to hear requests.

#include "common/Expected.h"

#include <QObject>
#include <QString>

namespace sorvane::platform {

class SingleInstance : public QObject {
  Q_OBJECT
 public:
  enum class Role { primary, secondary };

  using QObject::QObject;
  ~SingleInstance() override = default;

  // Takes the lock and starts hearing requests (primary), or finds another copy holding it (secondary). An error
  // says why the check cannot run.
  virtual quillon::Expected<Role, QString> acquire() = 0;
  // Secondary only: asks the running copy to show itself, waiting at most `timeoutMs` for its answer; false when
  // no copy answered.
  virtual bool activateRunningCopy(int timeoutMs = 3000) = 0;

 signals:
  // Primary: a later copy asked this one to show itself.
  void activateRequested();
};

}  // namespace sorvane::platform
