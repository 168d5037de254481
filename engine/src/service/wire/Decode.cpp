/*
 * Turns the bytes of one protobuf message into a record, or into an error that names the field it
 * failed in. A single Cursor moves forward through the whole input: read_fields_until reads a key,
 * offers it to the message's Schema, and passes unclaimed keys to skip. Handlers wrap typed
 * readers in in_field, and read_nested re-enters the loop on the same cursor for a submessage. The
 * depth budget is passed down by value, so sibling fields do not use up each other's share. Every
 * reader checks the bytes left before moving the cursor.
 */
#include "service/wire/Decode.h"

#include "common/Utf8.h"

#include <fmt/format.h>

#include <cstring>
#include <string_view>

namespace parlet::wire {
namespace {

// Failures unwind as DecodeError exceptions inside this file only: each defined field catches them on the way
// out to add its (message, field) pair, and decode<T>() turns them into a returned error.

enum WireType : int {
  // These values are the low three bits of a key; read_key relies on kThirtyTwoBit being the
  // largest one.
  kVarint = 0,
  kSixtyFourBit = 1,
  kLengthDelimited = 2,
  kStartGroup = 3,
  kEndGroup = 4,
  kThirtyTwoBit = 5,
};

// Shared by nested messages and skipped groups: each level hands its children one less, and
// reaching 0 fails, which bounds the recursion that input can cause.
constexpr int kTopLevelBudget = 100;

const char* wire_type_name(int type) {
  switch (type) {
    case kVarint: return "Varint";
    case kSixtyFourBit: return "SixtyFourBit";
    case kLengthDelimited: return "LengthDelimited";
    case kStartGroup: return "StartGroup";
    case kEndGroup: return "EndGroup";
    // read_key has already rejected 6 and 7, so the remaining value is 5.
    default: return "ThirtyTwoBit";
  }
}

// The context starts empty and is filled by in_field while the exception unwinds. Being noreturn,
// it can end a function that must return a value.
[[noreturn]] void fail(std::string description) { throw DecodeError{std::move(description), {}}; }

// Unread part of the input. `end` is the end of the whole buffer, also while a nested message is
// read, so the nested length needs its own check in read_nested.
struct Cursor {
  const std::uint8_t* p;
  const std::uint8_t* end;
  std::size_t remaining() const { return static_cast<std::size_t>(end - p); }
};

struct Key {
  std::uint32_t field;
  int type;
};

// Adds seven bits per byte, lowest group first, until a byte has its top bit clear: AC 02 gives
// 0x2C + (2 << 7) = 300. Input that ends in mid-number fails.
std::uint64_t read_varint(Cursor& c) {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i) {
    if (c.p == c.end) fail("invalid varint");
    const std::uint8_t byte = *c.p++;
    // Nine bytes fill 63 bits, so the tenth has room for one more. A value above 1 would overflow
    // 64 bits or, with the top bit set, ask for an eleventh byte.
    if (i == 9 && byte > 1) fail("invalid varint");
    value |= static_cast<std::uint64_t>(byte & 0x7F) << (7 * i);
    if ((byte & 0x80) == 0) return value;
  }
  fail("invalid varint");
}

// Splits a key into field number and wire type: 0x1A is 26, so field 26 >> 3 = 3 and type 26 & 7 =
// 2. The 32-bit limit caps field numbers at 2^29 - 1, and field 0 is refused.
Key read_key(Cursor& c) {
  const std::uint64_t key = read_varint(c);
  if (key > 0xFFFFFFFFull) fail(fmt::format("invalid key value: {}", key));
  const int type = static_cast<int>(key & 7);
  if (type > kThirtyTwoBit) fail(fmt::format("invalid wire type value: {}", type));
  const auto field = static_cast<std::uint32_t>(key >> 3);
  if (field == 0) fail("invalid tag value: 0");
  return Key{field, type};
}

// Handlers' readers call this before touching the payload, so a mismatch is reported as such and
// not as a garbled value.
void expect(const Key& key, int type) {
  if (key.type != type)
    fail(fmt::format("invalid wire type: {} (expected {})", wire_type_name(key.type), wire_type_name(type)));
}

void advance(Cursor& c, std::uint64_t length) {
  // Compared as a 64-bit count before the pointer moves; a huge declared length therefore never
  // forms a pointer beyond the buffer.
  if (length > c.remaining()) fail("buffer underflow");
  c.p += length;
}

// Moves past one field whose key is already consumed. The payload is still checked for form, so a
// truncated unknown field fails the whole decode.
void skip(const Key& key, Cursor& c, int budget) {
  if (budget == 0) fail("recursion limit reached");
  switch (key.type) {
    case kVarint: read_varint(c); return;
    case kSixtyFourBit: advance(c, 8); return;
    case kThirtyTwoBit: advance(c, 4); return;
    case kLengthDelimited: advance(c, read_varint(c)); return;
    case kStartGroup:
      // A group has no length, so its fields are walked until the end key. That key must carry the
      // group's own field number, and it is handled before the recursive call, so closing a group
      // costs no budget.
      for (;;) {
        const Key inner = read_key(c);
        if (inner.type == kEndGroup) {
          if (inner.field != key.field) fail("unexpected end group tag");
          return;
        }
        skip(inner, c, budget - 1);
      }
    // An end key with no open group lands here, since the loop above consumes the matching ones.
    default: fail("unexpected end group tag");
  }
}

bool read_bool(const Key& key, Cursor& c) {
  expect(key, kVarint);
  // Tests all 64 bits, so 2^32 counts as true although its low 32 bits are zero.
  return read_varint(c) != 0;
}

std::uint32_t read_uint32(const Key& key, Cursor& c) {
  expect(key, kVarint);
  // The cast drops the high half: 2^32 + 5 becomes 5, and a ten-byte -1 becomes 4294967295.
  return static_cast<std::uint32_t>(read_varint(c));
}

float read_float(const Key& key, Cursor& c) {
  expect(key, kThirtyTwoBit);
  if (c.remaining() < 4) fail("buffer underflow");
  // Assembled byte by byte, so the result does not depend on host byte order or alignment: 00 00
  // 80 3F gives 0x3F800000, which is 1.0.
  const std::uint32_t bits = static_cast<std::uint32_t>(c.p[0]) | (static_cast<std::uint32_t>(c.p[1]) << 8) |
                             (static_cast<std::uint32_t>(c.p[2]) << 16) | (static_cast<std::uint32_t>(c.p[3]) << 24);
  c.p += 4;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Returns a view into the input, not a copy; read_bytes and read_string copy from it so that the
// record can outlive the buffer. A zero length gives an empty view.
std::span<const std::uint8_t> read_delimited(const Key& key, Cursor& c) {
  expect(key, kLengthDelimited);
  const std::uint64_t length = read_varint(c);
  if (length > c.remaining()) fail("buffer underflow");
  std::span<const std::uint8_t> bytes(c.p, static_cast<std::size_t>(length));
  c.p += length;
  return bytes;
}

Bytes read_bytes(const Key& key, Cursor& c) {
  auto bytes = read_delimited(key, c);
  return Bytes(bytes.begin(), bytes.end());
}

std::string read_string(const Key& key, Cursor& c) {
  auto bytes = read_delimited(key, c);
  if (!quillon::utf8::is_valid(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
    fail("invalid string value: data is not UTF-8 encoded");
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Runs `read` for one occurrence of a defined field; a failure inside it gains this field's context pair.
template <class F>
void in_field(const char* message, const char* field, F&& read) {
  try {
    read();
  } catch (DecodeError& error) {
    // The catch is by reference and the rethrow keeps the same object, so each enclosing in_field
    // appends after the inner one.
    error.context.emplace_back(message, field);
    throw;
  }
}

// Each message's schema: its name and one handler per defined field. handle() returns false for a field number
// the message does not define, which the caller then skips.
template <class T>
struct Schema;

// Relies on a contract with handle(): true means the payload was consumed, false means the cursor
// still stands right after the key, where skip expects it. A last field may run past `limit`; the
// caller has to check for that.
template <class T>
void read_fields_until(T& message, Cursor& c, const std::uint8_t* limit, int budget) {
  while (c.p < limit) {
    const Key key = read_key(c);
    if (!Schema<T>::handle(message, key, c, budget)) skip(key, c, budget);
  }
}

// A nested message field: merges every occurrence into the one record. The nested fields are read from the
// enclosing buffer and must stop exactly at the declared length.
template <class T>
void read_nested(const Key& key, Cursor& c, std::optional<T>& slot, int budget) {
  // Created once and then reused, so a second occurrence overwrites the scalars it carries,
  // appends to repeated fields and leaves the rest alone. A zero-length occurrence still makes the
  // message present.
  if (!slot) slot.emplace();
  expect(key, kLengthDelimited);
  if (budget == 0) fail("recursion limit reached");
  const std::uint64_t length = read_varint(c);
  if (length > c.remaining()) fail("buffer underflow");
  const std::uint8_t* limit = c.p + length;
  read_fields_until(*slot, c, limit, budget - 1);
  // With a declared length of 2 and the bytes 08 AC 02, the varint takes its last byte from beyond
  // the limit and the cursor ends one byte too far.
  if (c.p != limit) fail("delimited length exceeded");
}

// Claims nothing, so every field goes to skip; malformed bytes are still an error.
template <>
struct Schema<EmptyRequest> {
  static bool handle(EmptyRequest&, const Key&, Cursor&, int) { return false; }
};

template <>
struct Schema<LoadModelRequest> {
  static bool handle(LoadModelRequest& m, const Key& key, Cursor& c, int) {
    if (key.field != 1) return false;
    in_field("LoadModelRequest", "model_id", [&] { m.model_id = read_string(key, c); });
    return true;
  }
};

// The optional is assigned only when the field arrives, which keeps an empty device name distinct
// from none.
template <>
struct Schema<StartRecordingRequest> {
  static bool handle(StartRecordingRequest& m, const Key& key, Cursor& c, int) {
    if (key.field != 1) return false;
    in_field("StartRecordingRequest", "device_name", [&] { m.device_name = read_string(key, c); });
    return true;
  }
};

template <>
struct Schema<TranscriptionParams> {
  static constexpr const char* kName = "TranscriptionParams";
  static bool handle(TranscriptionParams& m, const Key& key, Cursor& c, int) {
    switch (key.field) {
      case 1: in_field(kName, "use_beam_search", [&] { m.use_beam_search = read_bool(key, c); }); return true;
      case 2: in_field(kName, "beam_size", [&] { m.beam_size = read_uint32(key, c); }); return true;
      case 3: in_field(kName, "blank_penalty", [&] { m.blank_penalty = read_float(key, c); }); return true;
      case 4: in_field(kName, "hot_word_weight", [&] { m.hot_word_weight = read_float(key, c); }); return true;
      case 5:
        // Repeated strings arrive as one field per element, hence the append where the other cases
        // assign.
        in_field(kName, "custom_words", [&] { m.custom_words.push_back(read_string(key, c)); });
        return true;
      default: return false;
    }
  }
};

template <>
struct Schema<VadConfig> {
  static constexpr const char* kName = "VadConfig";
  static bool handle(VadConfig& m, const Key& key, Cursor& c, int) {
    switch (key.field) {
      case 1: in_field(kName, "threshold", [&] { m.threshold = read_float(key, c); }); return true;
      case 2: in_field(kName, "onset_frames", [&] { m.onset_frames = read_uint32(key, c); }); return true;
      case 3: in_field(kName, "hangover_frames", [&] { m.hangover_frames = read_uint32(key, c); }); return true;
      default: return false;
    }
  }
};

template <>
struct Schema<TranscribeRequest> {
  static constexpr const char* kName = "TranscribeRequest";
  static bool handle(TranscribeRequest& m, const Key& key, Cursor& c, int budget) {
    switch (key.field) {
      // The byte count is not checked here, so it need not be a multiple of the sample size.
      case 1: in_field(kName, "audio_pcm_f32le", [&] { m.audio_pcm_f32le = read_bytes(key, c); }); return true;
      case 2: in_field(kName, "sample_rate", [&] { m.sample_rate = read_uint32(key, c); }); return true;
      case 3: in_field(kName, "params", [&] { read_nested(key, c, m.params, budget); }); return true;
      case 4: in_field(kName, "include_timestamps", [&] { m.include_timestamps = read_bool(key, c); }); return true;
      case 5: in_field(kName, "skip_vad", [&] { m.skip_vad = read_bool(key, c); }); return true;
      case 6: in_field(kName, "vad_config", [&] { read_nested(key, c, m.vad_config, budget); }); return true;
      default: return false;
    }
  }
};

// Field numbers are not interchangeable with TranscribeRequest: 3 is a bool here and a nested
// message there.
template <>
struct Schema<StreamChunkRequest> {
  static constexpr const char* kName = "StreamChunkRequest";
  static bool handle(StreamChunkRequest& m, const Key& key, Cursor& c, int budget) {
    switch (key.field) {
      case 1: in_field(kName, "audio_pcm_f32le", [&] { m.audio_pcm_f32le = read_bytes(key, c); }); return true;
      case 2: in_field(kName, "include_timestamps", [&] { m.include_timestamps = read_bool(key, c); }); return true;
      case 3: in_field(kName, "skip_vad", [&] { m.skip_vad = read_bool(key, c); }); return true;
      case 4: in_field(kName, "vad_config", [&] { read_nested(key, c, m.vad_config, budget); }); return true;
      default: return false;
    }
  }
};

// Field 5 is a float here but the word list in TranscriptionParams; the words are field 6 in this
// message.
template <>
struct Schema<EngineSettings> {
  static constexpr const char* kName = "EngineSettings";
  static bool handle(EngineSettings& m, const Key& key, Cursor& c, int) {
    switch (key.field) {
      case 1: in_field(kName, "use_beam_search", [&] { m.use_beam_search = read_bool(key, c); }); return true;
      case 2: in_field(kName, "beam_size", [&] { m.beam_size = read_uint32(key, c); }); return true;
      case 3: in_field(kName, "blank_penalty", [&] { m.blank_penalty = read_float(key, c); }); return true;
      case 4: in_field(kName, "hot_word_weight", [&] { m.hot_word_weight = read_float(key, c); }); return true;
      case 5:
        in_field(kName, "word_correction_threshold", [&] { m.word_correction_threshold = read_float(key, c); });
        return true;
      case 6:
        in_field(kName, "custom_words", [&] { m.custom_words.push_back(read_string(key, c)); });
        return true;
      case 7:
        in_field(kName, "selected_microphone", [&] { m.selected_microphone = read_string(key, c); });
        return true;
      case 8:
        in_field(kName, "model_unload_timeout", [&] { m.model_unload_timeout = read_string(key, c); });
        return true;
      default: return false;
    }
  }
};

template <>
struct Schema<UpdateSettingsRequest> {
  static bool handle(UpdateSettingsRequest& m, const Key& key, Cursor& c, int budget) {
    if (key.field != 1) return false;
    in_field("UpdateSettingsRequest", "settings", [&] { read_nested(key, c, m.settings, budget); });
    return true;
  }
};

}  // namespace

// The stored order already runs from innermost to outermost, so the pairs are written front to
// back, with the description last.
std::string DecodeError::message() const {
  std::string text = "failed to decode Protobuf message: ";
  for (const auto& [message_name, field] : context) {
    text += message_name;
    text += '.';
    text += field;
    text += ": ";
  }
  text += description;
  return text;
}

// Empty input never enters the loop and yields a default record. On failure the partly filled
// record is dropped. Other exceptions, such as a failed allocation, pass through to the caller.
template <class T>
Decoded<T> decode(std::span<const std::uint8_t> bytes) {
  T message{};
  Cursor c{bytes.data(), bytes.data() + bytes.size()};
  try {
    read_fields_until(message, c, c.end, kTopLevelBudget);
  } catch (DecodeError& error) {
    return Unexpected{std::move(error)};
  }
  return message;
}

// The template body is visible only in this file, so each type callers decode needs a line here as
// well as a Schema; without it the call fails to link.
template Decoded<EmptyRequest> decode<EmptyRequest>(std::span<const std::uint8_t>);
template Decoded<LoadModelRequest> decode<LoadModelRequest>(std::span<const std::uint8_t>);
template Decoded<StartRecordingRequest> decode<StartRecordingRequest>(std::span<const std::uint8_t>);
template Decoded<TranscribeRequest> decode<TranscribeRequest>(std::span<const std::uint8_t>);
template Decoded<StreamChunkRequest> decode<StreamChunkRequest>(std::span<const std::uint8_t>);
template Decoded<UpdateSettingsRequest> decode<UpdateSettingsRequest>(std::span<const std::uint8_t>);
template Decoded<TranscriptionParams> decode<TranscriptionParams>(std::span<const std::uint8_t>);
template Decoded<VadConfig> decode<VadConfig>(std::span<const std::uint8_t>);
template Decoded<EngineSettings> decode<EngineSettings>(std::span<const std::uint8_t>);

}  // namespace parlet::wire
