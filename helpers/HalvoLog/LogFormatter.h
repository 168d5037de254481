#pragma once
// Turns a message record into the line a sink writes. A sink calls its formatter from one thread at a time, so an
// implementation may keep unsynchronised caches.

#include "HalvoLog/LogMessage.h"

#include <QString>

namespace halvo {

class LogFormatter {
 public:
  virtual ~LogFormatter() = default;
  virtual QString formatLogMessage(const LogMessage& message) = 0;
};

}  // namespace halvo
