/*
 * Writes response records as protobuf bytes, with each message type having a pair of functions:
 * encoded_size counts and encode appends. The pair must test the same presence conditions and use
 * the same widths, because put_message writes a nested message's length from encoded_size before
 * encode produces its body. A mismatch would make the reader lose its place in everything that
 * follows. Whether a field is left out is decided in the per-message functions; the put_ helpers
 * write whatever they are given.
 */
#include "service/wire/Encode.h"

#include <cstring>
#include <string>

namespace parlet::wire {
namespace {

// Every key of this protocol is below 128, so a key is always one byte.
constexpr std::uint8_t key(int field, int type) { return static_cast<std::uint8_t>(field * 8 + type); }

// Must agree with put_varint: one byte up to 127, two up to 16383, and ten for a value with the
// top bit set. Zero still takes one byte.
std::size_t varint_size(std::uint64_t value) {
  std::size_t n = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++n;
  }
  return n;
}

void put_varint(Bytes& out, std::uint64_t value) {
  while (value >= 0x80) {
    // The cast keeps the low eight bits, seven of data plus the continuation mark. For 300 this
    // writes AC, then the shifted value 2 is written as 02.
    out.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<std::uint8_t>(value));
}

// Shifts from the lowest byte up, giving little-endian output on any host: 0x3F800000 goes out as
// 00 00 80 3F.
template <class Bits>
void put_fixed(Bytes& out, Bits bits) {
  for (std::size_t i = 0; i < sizeof(Bits); ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Key byte, length varint and text; a 200-byte string takes 1 + 2 + 200 = 203 bytes.
std::size_t string_field_size(const std::string& text) { return 1 + varint_size(text.size()) + text.size(); }

// The length counts bytes, not characters, and the text is written as it is, with no UTF-8 check.
void put_string(Bytes& out, int field, const std::string& text) {
  out.push_back(key(field, 2));
  put_varint(out, text.size());
  out.insert(out.end(), text.begin(), text.end());
}

// Takes no value because callers call it just for true; the two bytes are the constant 2 in the
// encoded_size functions.
void put_bool(Bytes& out, int field) {
  out.push_back(key(field, 0));
  out.push_back(1);
}

void put_uint(Bytes& out, int field, std::uint64_t value) {
  out.push_back(key(field, 0));
  put_varint(out, value);
}

void put_float(Bytes& out, int field, float value) {
  std::uint32_t bits;
  // Copies the bit pattern, so NaN payloads and signs survive. Key and value make the 5 bytes
  // counted for a float.
  std::memcpy(&bits, &value, sizeof bits);
  out.push_back(key(field, 5));
  put_fixed(out, bits);
}

// One key byte and eight value bytes, counted as 9 by encoded_size.
void put_double(Bytes& out, int field, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  out.push_back(key(field, 1));
  put_fixed(out, bits);
}

template <class M>
void put_message(Bytes& out, int field, const M& message) {
  out.push_back(key(field, 2));
  // The length has to precede the body, so the nested message is walked twice, once to count and
  // once to write.
  put_varint(out, encoded_size(message));
  encode(message, out);
}

// Counts what put_message writes, including the length prefix, whose own width grows with the
// body.
template <class M>
std::size_t message_field_size(const M& message) {
  const std::size_t size = encoded_size(message);
  return 1 + varint_size(size) + size;
}

// EngineStatus and other int32 enums travel sign-extended to 64 bits.
std::uint64_t enum_bits(std::int32_t value) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); }

}  // namespace

std::size_t encoded_size(const HealthCheckResponse& m) {
  return (m.ok ? 2 : 0) + (m.version.empty() ? 0 : string_field_size(m.version));
}
void encode(const HealthCheckResponse& m, Bytes& out) {
  if (m.ok) put_bool(out, 1);
  if (!m.version.empty()) put_string(out, 2, m.version);
}

std::size_t encoded_size(const SuccessMessageResponse& m) {
  return (m.success ? 2 : 0) + (m.message.empty() ? 0 : string_field_size(m.message));
}
void encode(const SuccessMessageResponse& m, Bytes& out) {
  if (m.success) put_bool(out, 1);
  if (!m.message.empty()) put_string(out, 2, m.message);
}

std::size_t encoded_size(const SuccessResponse& m) { return m.success ? 2 : 0; }
void encode(const SuccessResponse& m, Bytes& out) {
  if (m.success) put_bool(out, 1);
}

// Both functions pass the status through enum_bits, since a negative one needs ten varint bytes:
// -1 costs 11 with its key.
std::size_t encoded_size(const GetStatusResponse& m) {
  return (m.status != 0 ? 1 + varint_size(enum_bits(m.status)) : 0) +
         (m.model_id.empty() ? 0 : string_field_size(m.model_id));
}
void encode(const GetStatusResponse& m, Bytes& out) {
  if (m.status != 0) put_uint(out, 1, enum_bits(m.status));
  if (!m.model_id.empty()) put_string(out, 2, m.model_id);
}

std::size_t encoded_size(const AudioDevice& m) {
  return (m.name.empty() ? 0 : string_field_size(m.name)) + (m.is_default ? 2 : 0);
}
void encode(const AudioDevice& m, Bytes& out) {
  if (!m.name.empty()) put_string(out, 1, m.name);
  if (m.is_default) put_bool(out, 2);
}

std::size_t encoded_size(const ListAudioDevicesResponse& m) {
  std::size_t size = 0;
  // A device with all defaults still counts 2 bytes, written as 0A 00, so the list keeps its
  // number of entries.
  for (const auto& device : m.devices) size += message_field_size(device);
  return size;
}
void encode(const ListAudioDevicesResponse& m, Bytes& out) {
  for (const auto& device : m.devices) put_message(out, 1, device);
}

std::size_t encoded_size(const StopRecordingResponse& m) {
  return (m.text.empty() ? 0 : string_field_size(m.text)) + (m.duration_seconds != 0.0 ? 9 : 0) +
         (m.processing_time_ms != 0 ? 1 + varint_size(m.processing_time_ms) : 0);
}
void encode(const StopRecordingResponse& m, Bytes& out) {
  if (!m.text.empty()) put_string(out, 1, m.text);
  if (m.duration_seconds != 0.0) put_double(out, 2, m.duration_seconds);
  if (m.processing_time_ms != 0) put_uint(out, 3, m.processing_time_ms);
}

// Token "hi" with start 0 and end 300 takes 4 + 0 + 3 = 7 bytes; the zero start is omitted.
std::size_t encoded_size(const TokenTimestamp& m) {
  return (m.token.empty() ? 0 : string_field_size(m.token)) + (m.start_ms != 0 ? 1 + varint_size(m.start_ms) : 0) +
         (m.end_ms != 0 ? 1 + varint_size(m.end_ms) : 0);
}
void encode(const TokenTimestamp& m, Bytes& out) {
  if (!m.token.empty()) put_string(out, 1, m.token);
  if (m.start_ms != 0) put_uint(out, 2, m.start_ms);
  if (m.end_ms != 0) put_uint(out, 3, m.end_ms);
}

std::size_t encoded_size(const TranscriptResponse& m) {
  std::size_t size = (m.text.empty() ? 0 : string_field_size(m.text)) +
                     (m.processing_time_ms != 0 ? 1 + varint_size(m.processing_time_ms) : 0);
  for (const auto& token : m.tokens) size += message_field_size(token);
  return size;
}
void encode(const TranscriptResponse& m, Bytes& out) {
  if (!m.text.empty()) put_string(out, 1, m.text);
  if (m.processing_time_ms != 0) put_uint(out, 2, m.processing_time_ms);
  // Tokens go out in vector order, which is the order a reader rebuilds the list in.
  for (const auto& token : m.tokens) put_message(out, 3, token);
}

std::size_t encoded_size(const EngineSettings& m) {
  std::size_t size = (m.use_beam_search ? 2 : 0) + (m.beam_size != 0 ? 1 + varint_size(m.beam_size) : 0) +
                     (m.blank_penalty != 0.0f ? 5 : 0) + (m.hot_word_weight != 0.0f ? 5 : 0) +
                     (m.word_correction_threshold != 0.0f ? 5 : 0);
  // Empty words are counted and written too; dropping them would change the number of elements.
  for (const auto& word : m.custom_words) size += string_field_size(word);
  if (m.selected_microphone) size += string_field_size(*m.selected_microphone);
  if (!m.model_unload_timeout.empty()) size += string_field_size(m.model_unload_timeout);
  return size;
}
void encode(const EngineSettings& m, Bytes& out) {
  if (m.use_beam_search) put_bool(out, 1);
  if (m.beam_size != 0) put_uint(out, 2, m.beam_size);
  if (m.blank_penalty != 0.0f) put_float(out, 3, m.blank_penalty);
  if (m.hot_word_weight != 0.0f) put_float(out, 4, m.hot_word_weight);
  if (m.word_correction_threshold != 0.0f) put_float(out, 5, m.word_correction_threshold);
  for (const auto& word : m.custom_words) put_string(out, 6, word);
  // Tested for presence, not for emptiness: a chosen but empty name is sent as a key and a zero
  // length, whereas an empty model_unload_timeout is omitted.
  if (m.selected_microphone) put_string(out, 7, *m.selected_microphone);
  if (!m.model_unload_timeout.empty()) put_string(out, 8, m.model_unload_timeout);
}

// Without settings the response is zero bytes long; with all-default settings it is two.
std::size_t encoded_size(const GetSettingsResponse& m) { return m.settings ? message_field_size(*m.settings) : 0; }
void encode(const GetSettingsResponse& m, Bytes& out) {
  if (m.settings) put_message(out, 1, *m.settings);
}

}  // namespace parlet::wire
