/*
 * Works out the calling thread's label once and keeps it in thread-local storage, so the returned
 * reference is valid only while that thread lives.
 */
#include "HalvoLog/ThreadLabel.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace halvo {

const QByteArray& ThreadLabel::current() {
  thread_local const QByteArray label = [] {
    // On Linux the main thread's id equals the process id.
    if (::syscall(SYS_gettid) == ::getpid()) return QByteArray("main");
    char name[64] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == 0) {
      return QByteArray("thread-") + QByteArray::number(static_cast<qlonglong>(::syscall(SYS_gettid)));
    }
    return QByteArray(name);
  }();
  return label;
}

}  // namespace halvo
