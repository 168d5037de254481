#pragma once
// LogExportReader over journalctl:
//   journalctl --no-pager --quiet --since=-<N>min --priority=info --output=short-iso-precise SUBSYSTEM=<subsystem>
// The tool's standard error is discarded; its exit status is not examined (an empty match exits non-zero on some
// versions). When journalctl is not installed or journald keeps no journal on this machine, read() says that no
// system log is available instead of failing the export.

#include "platform/LogExportReader.h"

#include <QStringList>

namespace sorvane::platform {

class JournalLogExportReader final : public LogExportReader {
 public:
  // `executable`: the journalctl to run (an absolute path, or a name looked up in PATH). `journalDirectory`: the
  // folder whose presence shows that journald runs (empty: do not check).
  explicit JournalLogExportReader(QString executable = QStringLiteral("journalctl"),
                                  QString journalDirectory = QStringLiteral("/run/systemd/journal"));

  LogReadResult read(const QString& subsystem, std::chrono::minutes window) override;

  static QStringList arguments(const QString& subsystem, std::chrono::minutes window);

 private:
  QString executable_;
  QString journalDirectory_;
};

}  // namespace sorvane::platform
