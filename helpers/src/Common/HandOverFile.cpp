/*
 * Reads, writes and removes small exchange files, with one shared test, refusal(), deciding which
 * existing files are acceptable. Reading applies it to the opened descriptor, while writing and
 * removing apply it to the name's own status. Refusals are logged; a refused read looks like a
 * missing file, a refused removal like success, and a refused write is an error.
 */
#include "Common/HandOverFile.h"

#include "Common/FileDescriptor.h"
#include "HalvoLog/HalvoLog.h"


#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace halvo {
namespace {

void logRefusal(const QString& path, const QString& why) {
  HLogSystem(QStringLiteral("Refused hand-over file %1: %2").arg(path, why));
}

// A refused file reads as missing.
HalvoExpected<std::optional<QByteArray>> refuse(const QString& path, const QString& why) {
  logRefusal(path, why);
  return std::optional<QByteArray>();
}

// An inode number is unique only within its device, so both must match.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

// The link case arises with the lstat() status that write() and remove() pass. In read() a link
// already fails at open() with ELOOP.
std::optional<QString> HandOverFile::refusal(const struct stat& st) {
  if (S_ISLNK(st.st_mode)) return QStringLiteral("a symbolic link");
  if (!S_ISREG(st.st_mode)) return QStringLiteral("not a regular file");
  if (st.st_uid != ::geteuid()) return QStringLiteral("owned by user %1").arg(st.st_uid);
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return QStringLiteral("writable by group or others");
  if (st.st_nlink > 1) return QStringLiteral("a file with other hard links");
  return std::nullopt;
}

HalvoExpected<std::optional<QByteArray>> HandOverFile::read(const QString& path, bool deleteAfterRead) {
  const QByteArray name = path.toLocal8Bit();
  // Opening comes before checking, so the file that is judged is the file that is read, even if
  // the name is replaced in between.
  const FileDescriptor fd(::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) {
    // Saved at once, because later calls may change errno.
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return std::optional<QByteArray>();
    if (err == ELOOP) return refuse(path, QStringLiteral("a symbolic link"));
    return fail(HalvoError::posixError(err, QStringLiteral("open ") + path));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(HalvoError::posixError(errno, QStringLiteral("fstat ") + path));
  if (const auto why = refusal(st)) return refuse(path, *why);
  if (st.st_size > kMaxSize) return refuse(path, QStringLiteral("larger than %1 bytes").arg(kMaxSize));

  QByteArray bytes;
  std::optional<HalvoError> readError;
  // Asks for 65537 bytes, one more than allowed, so that a file which grew after fstat() still
  // shows as too large. That refusal returns before the deletion below, so the file stays.
  if (const int error = readUpTo(fd.get(), kMaxSize + 1, bytes); error != 0)
    readError = HalvoError::posixError(error, QStringLiteral("read ") + path);
  if (!readError && bytes.size() > kMaxSize)
    return refuse(path, QStringLiteral("larger than %1 bytes").arg(kMaxSize));

  if (deleteAfterRead) {
    // Delete only the file that was read: the name may have been replaced since it was opened.
    struct stat now {};
    if (::lstat(name.constData(), &now) == 0 && sameFile(now, st)) {
      // A name that is already gone counts as deleted. Any other failure becomes the result, in
      // place of the bytes or of an earlier read error.
      if (::unlink(name.constData()) != 0 && errno != ENOENT) {
        readError = HalvoError::posixError(errno, QStringLiteral("unlink ") + path);
      }
    }
  }
  if (readError) return fail(*readError);
  return std::optional<QByteArray>(std::move(bytes));
}

HalvoExpected<void> HandOverFile::write(const QString& path, const QByteArray& bytes) {
  const QByteArray name = path.toLocal8Bit();
  struct stat st {};
  // A failing lstat() is not reported here: the name is usually just free, and a real problem with
  // the folder shows up in the steps below.
  if (::lstat(name.constData(), &st) == 0) {
    if (const auto why = refusal(st)) {
      logRefusal(path, *why);
      return fail(HalvoError::posixError(EPERM, QStringLiteral("replace ") + path));
    }
  }
  // The temporary file sits in the same folder because rename() cannot cross file systems.
  // mkostemp() writes the chosen letters over the X's in this buffer, so temp holds the real name
  // afterwards.
  QByteArray temp = name + ".XXXXXX";
  const int raw = ::mkostemp(temp.data(), O_CLOEXEC);  // mode 0600
  if (raw < 0) return fail(HalvoError::posixError(errno, QStringLiteral("mkstemp ") + path));
  std::optional<HalvoError> error;
  {
    // The inner scope ends the descriptor's life before the rename.
    const FileDescriptor fd(raw);
    if (const int failed = writeAll(fd.get(), bytes.constData(), static_cast<std::size_t>(bytes.size())); failed != 0)
      error = HalvoError::posixError(failed, QStringLiteral("write ") + path);
  }
  if (!error && ::rename(temp.constData(), name.constData()) != 0) {
    error = HalvoError::posixError(errno, QStringLiteral("rename onto ") + path);
  }
  // From mkostemp() on, a failure must also take the temporary file away.
  if (error) {
    ::unlink(temp.constData());
    return fail(*error);
  }
  return {};
}

HalvoExpected<void> HandOverFile::remove(const QString& path) {
  const QByteArray name = path.toLocal8Bit();
  struct stat st {};
  if (::lstat(name.constData(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return fail(HalvoError::posixError(errno, QStringLiteral("lstat ") + path));
  }
  if (const auto why = refusal(st)) {
    logRefusal(path, *why);
    return {};
  }
  // Someone else may have removed the name since lstat(); the goal is reached all the same.
  if (::unlink(name.constData()) != 0 && errno != ENOENT) {
    return fail(HalvoError::posixError(errno, QStringLiteral("unlink ") + path));
  }
  return {};
}

}  // namespace halvo
