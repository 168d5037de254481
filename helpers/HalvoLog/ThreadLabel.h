#pragma once
// The label of the calling thread in log lines: "main" on the process's main thread, otherwise the thread's name
// (as set with pthread_setname_np or QThread's object name at start). Read once per thread and cached, since the
// kernel keeps the name in a file; a thread renamed after its first statement keeps its first label.

#include <QByteArray>

namespace halvo {

class ThreadLabel {
 public:
  static const QByteArray& current();
};

}  // namespace halvo
