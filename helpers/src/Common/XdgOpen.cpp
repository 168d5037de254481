/*
 * Starts the desktop opener as a separate process that is not waited for: success means the
 * process started, not that it opened anything.
 */
#include "Common/XdgOpen.h"

#include "HalvoLog/HalvoLog.h"

#include <QProcess>

namespace halvo {

HalvoExpected<qint64> xdgOpen(const QString& argument) {
  qint64 pid = 0;
  if (!QProcess::startDetached(QStringLiteral("xdg-open"), {argument}, QString(), &pid)) {
    return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("Cannot start xdg-open %1").arg(argument)));
  }
  HLogInfo(QStringLiteral("xdg-open %1 (pid %2)").arg(argument, QString::number(pid)));
  return pid;
}

}  // namespace halvo
