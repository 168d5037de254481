#pragma once
// The median of a list of stream latencies, as the usage events report it.
// Thread-safety: pure; any thread.

#include <QList>

#include <algorithm>
#include <cstdint>

namespace sorvane {

// Sorted ascending: the middle value for an odd count, (a + b + 1) / 2 of the two middle values for an even count
// (integer division truncating toward zero); 0 for an empty list.
inline int64_t medianLatency(QList<int64_t> latencies) {
  if (latencies.isEmpty()) return 0;
  std::sort(latencies.begin(), latencies.end());
  const qsizetype mid = latencies.size() / 2;
  if (latencies.size() % 2 == 1) return latencies[mid];
  // The sum is taken in 128 bits, so that two values near the type's ends cannot overflow it.
  const int64_t a = latencies[mid - 1];
  const int64_t b = latencies[mid];
  const __int128 sum = static_cast<__int128>(a) + b + 1;
  return static_cast<int64_t>(sum / 2);
}

}  // namespace sorvane
