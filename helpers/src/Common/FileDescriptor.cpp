/*
 * Closes descriptors held by one owner and moves bytes through raw ones, handing errno values back
 * as results instead of throwing.
 */
#include "Common/FileDescriptor.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace halvo {

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int FileDescriptor::close() {
  if (fd_ < 0) return 0;
  // release() empties the holder before the close, so the destructor does not close the same
  // number again, even when this close fails.
  return ::close(release()) == 0 ? 0 : errno;
}

int writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int readUpTo(int fd, qsizetype limit, QByteArray& bytes) {
  bytes.clear();
  constexpr qsizetype kStep = 64 * 1024;
  while (bytes.size() < limit) {
    const qsizetype before = bytes.size();
    // With a limit of 100000, a full first read of 65536 bytes leaves a second one that asks for
    // 34464.
    bytes.resize(before + std::min(kStep, limit - before));
    const ssize_t n = ::read(fd, bytes.data() + before, static_cast<size_t>(bytes.size() - before));
    if (n < 0) {
      const int error = errno;
      bytes.truncate(before);
      if (error == EINTR) continue;
      return error;
    }
    bytes.truncate(before + n);
    if (n == 0) break;
  }
  return 0;
}

}  // namespace halvo
