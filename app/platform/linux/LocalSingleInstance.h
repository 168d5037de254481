#pragma once
// One copy of the application per user, over a lock file and a local socket.
//
// The first copy takes an exclusive flock() on "<runtime folder>/<id>.lock" and listens on a local socket beside it,
// "<id>.socket" (mode 0600). A later copy finds the lock taken, connects, sends "activate" and is told to exit; the
// holder reports activateRequested(). The kernel frees the lock when its holder dies, so a crash never blocks the
// next start, and only the lock holder removes a stale socket. Two copies started together cannot both win.
//
// The runtime folder is $XDG_RUNTIME_DIR; without it, a private folder "sorvane-<uid>" in the temporary directory,
// created 0700 and used only when it is a real folder (not a link) owned by this user and closed to others.
// The socket answers only peers of the same user (SO_PEERCRED) and reads one short fixed message.
//
// Main thread only; the listening side needs a running event loop.

#include "platform/SingleInstance.h"

#include <QLocalServer>

#include <memory>

namespace sorvane::platform {

class LocalSingleInstance final : public SingleInstance {
  Q_OBJECT
 public:
  static constexpr char kActivateMessage[] = "activate\n";

  // `id` names the lock and the socket (the bundle identifier). Nothing happens until acquire().
  explicit LocalSingleInstance(QString id, QObject* parent = nullptr);
  ~LocalSingleInstance() override;

  // Takes the lock and listens (primary), or finds another copy holding it (secondary). Errors: the runtime folder
  // or the lock file cannot be used, or the socket cannot listen.
  quillon::Expected<Role, QString> acquire() override;
  // Secondary only: asks the running copy to show itself. Waits at most `timeoutMs` for it to answer (it may still
  // be starting); false when no copy answered.
  bool activateRunningCopy(int timeoutMs = 3000) override;

  QString lockPath() const;
  QString socketPath() const;

  // $XDG_RUNTIME_DIR, or the private folder in the temporary directory (see above).
  static quillon::Expected<QString, QString> runtimeFolder();

 private:
  void acceptConnection();

  QString id_;
  QString folder_;
  int lockFd_ = -1;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace sorvane::platform
