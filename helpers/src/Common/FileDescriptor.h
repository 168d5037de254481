#pragma once
// An open file descriptor owned by one object: closed when the owner goes or is given another one. Its two loops are
// the suite's only read and write loops over raw descriptors: both go on after EINTR and after short transfers.

#include <QByteArray>

#include <sys/types.h>

#include <cstddef>
#include <utility>

namespace halvo {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the one held (its result unread), then holds `fd`.
  void reset(int fd = -1);
  // Closes the one held and reports how that went: 0, or errno. Nothing held is 0.
  int close();

 private:
  int fd_ = -1;
};

// Writes all `size` bytes to `fd`: 0, or the errno of the write that failed.
int writeAll(int fd, const char* data, std::size_t size);

// Reads from `fd` until its end or until `limit` bytes were read, whichever comes first, into `bytes`: 0, or the
// errno of the read that failed (`bytes` then holds what was read before it).
int readUpTo(int fd, qsizetype limit, QByteArray& bytes);

}  // namespace halvo
