#pragma once
// Private XDG folders for tests that start applications by desktop-file ID: XDG_DATA_HOME and XDG_DATA_DIRS point
// into a temporary folder (so no installed application is found), and a desktop entry can be added whose program is
// the HalvoProbe bundle recording its arguments, one a line, in a file.
//
// Install it before anything asks GIO for an application: GIO reads the folders once per process.

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace halvo::test {

class DesktopLaunchEnvironment {
 public:
  DesktopLaunchEnvironment() {
    if (!dir_.isValid()) throw std::runtime_error("no temporary folder");
    QDir(dir_.path()).mkpath("data/applications");
    QDir(dir_.path()).mkpath("system");
    qputenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8());
    qputenv("XDG_DATA_DIRS", (dir_.path() + "/system").toUtf8());
  }

  QString path(const QString& name) const { return dir_.path() + "/" + name; }

  // <id>.desktop with the Exec line `exec`; "@RECORD@" in it becomes "<probe> write-args <record file>".
  QString addEntry(const QString& id, const QString& exec, const QString& extra = {}) {
    const QString record = recordFile(id);
    QString line = exec;
    line.replace("@RECORD@", QStringLiteral("%1 write-args %2").arg(QStringLiteral(HALVO_TEST_PROBE), record));
    QFile file(path("data/applications/" + id + ".desktop"));
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write the desktop entry");
    file.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Recorder %1\nExec=%2\n%3")
                   .arg(id, line, extra)
                   .toUtf8());
    return record;
  }

  QString recordFile(const QString& id) const { return path(id + ".args"); }

  // The arguments recorded in the file, once it holds `expectedLines` lines; no value after 10 s.
  static std::optional<QStringList> waitForRecord(const QString& file, int expectedLines) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      QFile f(file);
      if (f.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(f.readAll());
        QStringList lines = text.split('\n');
        lines.removeLast();  // after the last newline
        if (lines.size() >= expectedLines && text.endsWith('\n') == (expectedLines > 0)) return lines;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  QTemporaryDir dir_;
};

}  // namespace halvo::test
