#pragma once
// TranscriptResult: the engine's transcript of one call to transcribe_segments.

#include <cstdint>
#include <string>
#include <vector>

namespace parlet {

// One timed token; milliseconds from the start of the whole buffer (not of its segment).
struct TokenTimestamp {
  std::string token;
  uint32_t start_ms = 0;
  uint32_t end_ms = 0;

  bool operator==(const TokenTimestamp&) const = default;
};

struct TranscriptResult {
  std::string text;                    // cleaned and corrected; may be empty
  std::vector<TokenTimestamp> tokens;  // in decoding order across segments; empty unless timestamps were asked for
};

}  // namespace parlet
