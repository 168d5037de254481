#pragma once
// Helpers shared by the transcription handlers: the engine's transcript as a wire response, and how long a
// transcript is for log lines that must not carry the dictated text itself.

#include <chrono>
#include <cstdint>
#include <string_view>

#include "engine/TranscriptResult.h"
#include "service/wire/Messages.h"

namespace parlet::handlers {

wire::TranscriptResponse to_wire_response(TranscriptResult result, std::uint32_t processing_time_ms);

// Number of Unicode code points in UTF-8 text (continuation bytes are not counted).
std::size_t character_count(std::string_view utf8);

// Whole milliseconds since `start`, kept to 32 bits (wraps like the protocol's uint32 field); 0 if the clock
// reads earlier than `start`.
std::uint32_t elapsed_ms(std::chrono::steady_clock::time_point start);

}  // namespace parlet::handlers
