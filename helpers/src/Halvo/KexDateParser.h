#pragma once
// Repeat spans of message data: "days:hours:minutes:seconds" (for example "1:2:3:4") as a number of seconds.

#include <QStringView>

#include <cstdint>

namespace halvo {

class KexDateParser {
 public:
  // days × 86400 + hours × 3600 + minutes × 60 + seconds. Each part counts by its leading integer (leading blanks
  // and a sign allowed, 0 when it does not start with a number, clamped to the 32-bit range); the sum is computed
  // in 64 bits and saturated at the 32-bit range. A text of any other number of parts gives 0 and a system-log line.
  static int32_t repeatSpanTime(QStringView text);
};

}  // namespace halvo
