#pragma once
// Sample formats a capture stream can deliver, in the order and with the names that log lines show.

#include <cstdint>
#include <string_view>

namespace parlet::audio::recorder {

enum class SampleFormat : uint8_t { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };

constexpr std::string_view sample_format_name(SampleFormat f) {
  constexpr std::string_view names[] = {"I8", "I16", "I24", "I32", "I64", "U8", "U16", "U32", "U64", "F32", "F64"};
  return names[static_cast<uint8_t>(f)];
}

// Capture converts these five to float; any other format is refused when the stream is built.
constexpr bool capture_accepts(SampleFormat f) {
  return f == SampleFormat::I8 || f == SampleFormat::I16 || f == SampleFormat::I32 || f == SampleFormat::U8 ||
         f == SampleFormat::F32;
}

}  // namespace parlet::audio::recorder
