#pragma once
// The updater's hand-over file "/tmp/halvoupdate-coms": UTF-8 text whose first line is the download address.
// Read and written through HandOverText, because its content decides which code runs: a link, another user's file
// or a file writable by others is treated as missing and left alone.

#include <QString>

#include <optional>

namespace halvo {

class HalvoUpdateCombinationFile {
 public:
  static inline const QString kPath = QStringLiteral("/tmp/halvoupdate-coms");

  // The file's text, deleted after reading (also when the read failed). The empty text when there is no acceptable
  // file; no value when it could not be read or is not UTF-8. Every failure is written to the system log.
  static std::optional<QString> loadFile(const QString& path = kPath);
  // Writes the text atomically (a new 0600 file renamed onto the name); a failure is written to the system log.
  static void saveFile(const QString& text, const QString& path = kPath);
};

}  // namespace halvo
