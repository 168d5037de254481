/*
 * Runs the Python archive script on first use, then serves paths into its output folder.
 */
#include "support/TestArchives.h"

#include <QProcess>
#include <QTemporaryDir>

#include <stdexcept>

namespace halvo::test {

const QString& archiveFolder() {
  // Removed when the process ends.
  static QTemporaryDir folder;
  // A throw leaves this static uninitialized, so the next call runs the script again.
  static const QString path = [] {
    const QString out = folder.path() + QStringLiteral("/archives");
    QProcess python;
    python.start(QStringLiteral(HALVO_TEST_PYTHON), {QStringLiteral(HALVO_TEST_ARCHIVE_SCRIPT), out});
    if (!python.waitForFinished(60000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
      // After the 60-second timeout the script may still run; it is ended before its QProcess
      // goes.
      python.kill();
      python.waitForFinished();
      throw std::runtime_error("make_archives.py failed: " + python.readAllStandardError().toStdString());
    }
    return out;
  }();
  return path;
}

QString archive(const QString& name) { return archiveFolder() + u'/' + name; }

}  // namespace halvo::test
