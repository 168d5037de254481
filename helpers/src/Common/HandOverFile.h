#pragma once
// Small files by which the helper programs hand instructions and answers to each other under fixed names in the
// shared temporary folder. Another local user can create those names first, so:
//
//   read    opens without following a link and without blocking (a FIFO never hangs the reader), then checks the
//           open file: a regular file owned by the effective user, not writable by group or others, with no other
//           hard link, at most 64 KiB. Anything else is refused: logged to the system log, treated as missing
//           and never deleted, not even when the caller asked to delete after reading.
//   write   writes a new 0600 file beside the name (mkstemp) and renames it onto the name, so a link at the name is
//           replaced, never followed. A name held by something that read() would refuse (another user's file, a
//           directory, a link) fails the write and is left in place.
//   remove  removes only what read() would accept; anything else is logged and left in place.
//
// Errors are POSIXErrorDomain errors naming the failed call and the path. Texts go through HandOverText.

#include "Common/HalvoError.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct stat;

namespace halvo {

class HandOverFile {
 public:
  static constexpr qint64 kMaxSize = 64 * 1024;

  // The file's bytes; no value when there is no acceptable file. With `deleteAfterRead`, an accepted file is
  // deleted after reading, also when reading its bytes failed, unless the name meanwhile points at another file.
  static HalvoExpected<std::optional<QByteArray>> read(const QString& path, bool deleteAfterRead = false);
  static HalvoExpected<void> write(const QString& path, const QByteArray& bytes);
  // A missing or refused file is no error.
  static HalvoExpected<void> remove(const QString& path);

  // Why a file with this status is refused, or no value when it is acceptable (size not considered).
  static std::optional<QString> refusal(const struct stat& status);
};

}  // namespace halvo
