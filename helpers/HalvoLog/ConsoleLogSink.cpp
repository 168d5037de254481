/*
 * Writes formatted log lines as UTF-8 to a file descriptor, resuming after short writes and
 * dropping the rest on error.
 */
#include "HalvoLog/ConsoleLogSink.h"

#include <unistd.h>

#include <cerrno>

namespace halvo {

std::shared_ptr<ConsoleLogSink> ConsoleLogSink::sharedInstance() {
  // The heap-held pointer is never deleted, so the sink stays usable during static destruction.
  static auto* const sink = new std::shared_ptr<ConsoleLogSink>(std::make_shared<ConsoleLogSink>());
  return *sink;
}

void ConsoleLogSink::writeLine(const LogMessage&, const QString& line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  const char* p = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd_, p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to report it
    p += n;
    left -= n;
  }
}

}  // namespace halvo
