/*
 * Deletes a name by trying it as a plain entry first and, if it proves to be a folder, emptying it
 * recursively before removing it. Each level works relative to its parent's open descriptor
 * instead of rebuilding paths.
 */
#include "Common/TreeRemoval.h"

#include "Common/FileDescriptor.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace halvo {
namespace {

// Removes `name` in the folder `parent`; errno of the first failure, or 0.
int removeAt(int parent, const char* name) {
  if (::unlinkat(parent, name, 0) == 0) return 0;
  if (errno == ENOENT) return 0;
  if (errno != EISDIR && errno != EPERM) return errno;
  FileDescriptor fd(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) return errno;
  DIR* dir = ::fdopendir(fd.get());
  if (!dir) return errno;
  fd.release();  // the folder stream owns it now
  // Names are collected before anything is deleted, because removing entries during readdir may
  // make it miss some.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string entryName = entry->d_name;
    if (entryName != "." && entryName != "..") names.push_back(entryName);
  }
  int result = 0;
  for (const std::string& entryName : names) {
    // A failure doesn't stop the loop: the siblings are still removed, and the first error is
    // kept.
    if (const int rc = removeAt(::dirfd(dir), entryName.c_str()); rc != 0 && result == 0) result = rc;
  }
  ::closedir(dir);
  // The folder still has content here, so removing it would only fail too.
  if (result != 0) return result;
  if (::unlinkat(parent, name, AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
  return 0;
}

}  // namespace

HalvoExpected<void> TreeRemoval::remove(const QString& folder, const QString& name) {
  const FileDescriptor parent(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!parent) {
    // Without the parent folder the name can't exist either, which counts as removed.
    if (errno == ENOENT) return {};
    return fail(HalvoError::posixError(errno, QStringLiteral("open ") + folder));
  }
  const int rc = removeAt(parent.get(), QFile::encodeName(name).constData());
  if (rc != 0) return fail(HalvoError::posixError(rc, QStringLiteral("remove %1/%2").arg(folder, name)));
  return {};
}

}  // namespace halvo
