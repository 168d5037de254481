/*
 * Conversion and measuring helpers with no state of their own: the engine's transcript is moved
 * piece by piece into its wire form, text is measured by its bytes, and time by the steady clock.
 */
#include "service/handlers/TranscriptText.h"

namespace parlet::handlers {

wire::TranscriptResponse to_wire_response(TranscriptResult result, std::uint32_t processing_time_ms) {
  wire::TranscriptResponse response;
  response.text = std::move(result.text);
  response.processing_time_ms = processing_time_ms;
  response.tokens.reserve(result.tokens.size());
  for (auto& token : result.tokens)
    response.tokens.push_back(wire::TokenTimestamp{std::move(token.token), token.start_ms, token.end_ms});
  return response;
}

std::size_t character_count(std::string_view utf8) {
  std::size_t count = 0;
  // A continuation byte has 10 as its top two bits. "é" is C3 A9: C3 masks to C0 and counts, A9
  // masks to 80 and does not, giving 1.
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) ++count;
  return count;
}

std::uint32_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  auto elapsed = std::chrono::steady_clock::now() - start;
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

}  // namespace parlet::handlers
