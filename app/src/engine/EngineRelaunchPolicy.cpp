/*
 * Turns the count of attempts into pauses of 0, 1, 2, 4, 8 and 16 s, then gives no value.
 */
#include "src/engine/EngineRelaunchPolicy.h"

namespace sorvane::engine {

std::optional<std::chrono::milliseconds> EngineRelaunchPolicy::nextDelay() {
  if (attempts_ >= kMaxAttempts) return std::nullopt;
  const int attempt = attempts_++;
  if (attempt == 0) return std::chrono::milliseconds(0);
  return std::chrono::milliseconds(1000 << (attempt - 1));
}

}  // namespace sorvane::engine
