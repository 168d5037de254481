#pragma once
// Extracting a zip archive so that nothing lands outside the target folder, with minizip's unzip API, entry by
// entry.
//
// Before anything is written, the whole archive is checked, and refused when
//   - an entry name is absolute or has a ".." component;
//   - a symbolic link is absolute, longer than kMaxLinkTarget, or would point outside the target folder (its target
//     is resolved from the link's own folder; ".." may climb only the folders above the link, never back out of a
//     component the target itself named, since that component could be another link).
// Then every entry is created relative to the target folder by openat/mkdirat/symlinkat without following any
// link on the way (O_NOFOLLOW on every folder component): an entry whose path runs through a link fails the
// extraction. Files and links are written under a temporary name and renamed onto their own (an existing file or
// link is replaced, never written through). Permissions of entries made on Unix are kept without the setuid,
// setgid and sticky bits (folders get theirs at the end, so that a read-only folder can still be filled); other
// entries get 0644 and 0755. Modification times are kept. A file whose data is longer than its declared size or
// fails its CRC fails the extraction.
//
// A failed extraction may leave the entries written before the failure inside the target folder; nothing outside.

#include "Common/HalvoError.h"

#include <QString>

#include <cstddef>

namespace halvo {

class SafeUnzip {
 public:
  static constexpr size_t kMaxLinkTarget = 4096;

  // Extracts every entry into `destination`, which is created (with missing parents) when absent and must not be
  // a symbolic link itself.
  static HalvoExpected<void> extract(const QString& archivePath, const QString& destination);
};

}  // namespace halvo
