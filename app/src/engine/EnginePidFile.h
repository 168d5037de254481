#pragma once
// The record of the engine this application started: a 0600 file in the user's runtime folder holding the
// engine's pid, its start time (clock ticks since boot, from procfs) and its executable. A later start ends the
// process it names only when that process still runs the same executable and started at the same moment, so a
// recycled pid, another user's engine or an engine run by hand is never touched.
//
// File form, one line: "<pid> <start time> <executable path>\n".

#include "src/engine/SpeechEngine.h"

#include <QString>

#include <sys/types.h>

#include <optional>

namespace sorvane::engine {

struct EngineRecord {
  pid_t pid = 0;
  unsigned long long startTime = 0;
  QString executable;  // the canonical path, as procfs's exe link shows it
  bool operator==(const EngineRecord&) const = default;
};

// The start time of a running process (field 22 of /proc/<pid>/stat); no value when it is gone.
std::optional<unsigned long long> processStartTime(pid_t pid);
// The executable of a running process (the /proc/<pid>/exe link); no value when it cannot be read.
std::optional<QString> processExecutable(pid_t pid);
// The record of a running process, read from procfs.
std::optional<EngineRecord> recordOf(pid_t pid);

class EnginePidFile {
 public:
  explicit EnginePidFile(QString path) : path_(std::move(path)) {}
  const QString& path() const { return path_; }

  // Writes the record (mode 0600; an existing file or a link in its place is replaced, never followed).
  EngineResult<void> write(const EngineRecord& record) const;
  // The record in the file; no value when there is none or it does not parse.
  std::optional<EngineRecord> read() const;
  void remove() const;

  // The record's process when it still runs the recorded executable since the recorded moment.
  static bool stillRunning(const EngineRecord& record);

 private:
  QString path_;
};

}  // namespace sorvane::engine
