#pragma once
// Writes crash records to "crash.log" from a dying process, using only async-signal-safe calls (open, read,
// write, fsync, rename, mkdir, clock_gettime) and memory reserved at construction, so it may run inside a signal
// handler, on an alternate signal stack, after the heap is damaged.
//
// A record is lines joined by "\n" with no trailing newline:
//   "---", "date: <UTC ISO 8601, whole seconds, Z>", "version: <version>", "kind: <kind>", "detail: <detail>",
//   then at most 30 stack lines.
// The file holds at most 5 records, newest first, joined by "\n---\n", with no newline after the last. Reading
// splits at "\n---\n"; pieces blank after trimming White_Space are dropped; a file that is not UTF-8 counts as
// empty. The folder is created when missing (mode 0700); the file is replaced atomically (temporary file, then
// rename) and readable by the user alone (mode 0600).
//
// Thread-safety: one append() at a time (the crash handlers make sure of it); construction outside signal context.

#include <cstddef>
#include <ctime>
#include <memory>
#include <string>

namespace sorvane {

class CrashRecordWriter {
 public:
  static constexpr int kMaxRecords = 5;
  static constexpr int kMaxStackLines = 30;
  // The part of an existing crash file that is read back. The newest records come first, so a longer file only
  // loses records that would be dropped anyway.
  static constexpr size_t kReadLimit = 512 * 1024;
  static constexpr size_t kRecordLimit = 64 * 1024;

  // `folder`: the application's folder (crash.log goes inside). `version`: the version line's text.
  CrashRecordWriter(const std::string& folder, const std::string& version);
  CrashRecordWriter(const CrashRecordWriter&) = delete;
  CrashRecordWriter& operator=(const CrashRecordWriter&) = delete;
  ~CrashRecordWriter();

  // Builds one record at `now` and rewrites the file with it first. `kind`, `detail` and the stack lines are
  // UTF-8 texts (lines longer than the record buffer are cut). Returns false when the file could not be written.
  // Async-signal-safe.
  bool append(const char* kind, const char* detail, const char* const* stackLines, size_t stackCount,
              time_t now) noexcept;

  const std::string& path() const { return path_; }

  // "YYYY-MM-DDTHH:MM:SSZ" for `now` into `out` (at least 21 bytes, NUL-terminated). Async-signal-safe.
  static void formatUtc(time_t now, char* out) noexcept;

 private:
  std::string folder_;
  std::string path_;
  std::string tempPath_;
  std::string version_;
  std::unique_ptr<char[]> oldText_;
  std::unique_ptr<char[]> record_;
  std::unique_ptr<char[]> newText_;
};

}  // namespace sorvane
