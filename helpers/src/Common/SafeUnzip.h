#pragma once
// Extracting a zip archive so that nothing lands outside the target folder, with minizip's unzip API, entry by
// entry.
//
// Before anything is written, the whole archive is checked, and refused when
//   - an entry name holds a NUL byte or another control character (0x01-0x1f, 0x7f), is absolute, has a ".."
//     component, a component longer than NAME_MAX bytes, or more than UnzipLimits::maxDepth components;
//   - the archive has more than UnzipLimits::maxEntries entries, declares more than UnzipLimits::maxTotalBytes of
//     data, or declares more than UnzipLimits::maxRatio times its own size once that exceeds
//     UnzipLimits::ratioFloorBytes (a zip bomb);
//   - a symbolic link is absolute, longer than kMaxLinkTarget, or would point outside the target folder (its target
//     is resolved from the link's own folder; ".." may climb only the folders above the link, never back out of a
//     component the target itself named, since that component could be another link).
// Then every entry is created relative to the target folder by openat/mkdirat/symlinkat without following any
// link on the way (O_NOFOLLOW on every folder component): an entry whose path runs through a link fails the
// extraction. Files and links are written under a temporary name and renamed onto their own (an existing file or
// link is replaced, never written through). Permissions of entries made on Unix are kept without the setuid,
// setgid and sticky bits (folders get theirs at the end, so that a read-only folder can still be filled); other
// entries get 0666 (files) and 0777 (folders) less the process umask. Modification times are kept. A file whose data is longer than its declared size or
// fails its CRC fails the extraction, so the declared sizes bound what is written.
//
// A failed extraction into a folder that this call created removes that folder again; into a folder that existed,
// it may leave the entries written before the failure there. Nothing is ever written outside.

#include "Common/HalvoError.h"

#include <QString>

#include <cstddef>

#include <cstdint>

namespace halvo {

struct UnzipLimits {
  uint64_t maxEntries = 65536;
  uint64_t maxTotalBytes = uint64_t{4} << 30;  // 4 GiB of declared data
  uint64_t maxRatio = 100;                     // declared data per byte of archive ...
  uint64_t ratioFloorBytes = 16u << 20;        // ... checked once the declared data exceeds 16 MiB
  size_t maxDepth = 128;                       // components of one entry name
};

class SafeUnzip {
 public:
  static constexpr size_t kMaxLinkTarget = 4096;

  // Extracts every entry into `destination`, which is created (with missing parents) when absent and must not be
  // a symbolic link itself.
  static HalvoExpected<void> extract(const QString& archivePath, const QString& destination,
                                     const UnzipLimits& limits = UnzipLimits());
};

}  // namespace halvo
