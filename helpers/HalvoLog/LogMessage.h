#pragma once
// One log statement as the issuing thread hands it to the delivery thread.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace halvo {

struct LogMessage {
  int32_t flag = 0;           // one of the kLogFlag values (others format as "UNKNOWN")
  int32_t level = 0;          // the mask in force when the statement was issued
  int64_t timestampMs = 0;    // milliseconds since the Unix epoch
  QByteArray queueLabel;      // "main" or the issuing thread's name
  const char* file = "";      // source path as the compiler gives it (static storage)
  unsigned line = 0;
  const char* function = "";  // the compiler's full function signature (static storage)
  QString message;
};

}  // namespace halvo
