/*
 * Builds the joined text by walking the cause chain; causes without text add no stray separator.
 */
#include "engine/EngineError.h"

namespace parlet {

std::string EngineError::full_message() const {
  std::string out = message_;
  for (const EngineError* cause = cause_.get(); cause != nullptr; cause = cause->cause()) {
    if (cause->message().empty()) continue;
    out += ": ";
    out += cause->message();
  }
  return out;
}

}  // namespace parlet
