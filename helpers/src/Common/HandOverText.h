#pragma once
// UTF-8 texts that the helper programs hand to each other in hand-over files: fixed names in the shared temporary
// folder, read and written by HandOverFile's rules (the user's own regular file, mode 0600, no other link, at most
// 64 KiB, never through a symbolic link; anything else is refused, logged and left in place).
//
//   read/write/remove        the plain operations, for callers that log in their own words;
//   saveFile/loadFile/deleteFile  HalvoCommon's text-file operations (TextFiles: the same results and log lines)
//                            on hand-over files.

#include "Common/HalvoError.h"

#include <QString>

#include <optional>

namespace halvo {

class HandOverText {
 public:
  // The file's text; no value when there is no acceptable file. With `deleteAfterRead` an accepted file is deleted
  // after reading, also when its bytes are not UTF-8 (an error).
  static HalvoExpected<std::optional<QString>> read(const QString& path, bool deleteAfterRead = false);
  static HalvoExpected<void> write(const QString& path, const QString& text);
  // A missing or refused file is no error.
  static HalvoExpected<void> remove(const QString& path);

  static HalvoExpected<void> saveFile(const QString& path, const QString& text);
  static HalvoExpected<QString> loadFile(const QString& path, bool deletingFlag);
  static HalvoExpected<void> deleteFile(const QString& path);
};

}  // namespace halvo
