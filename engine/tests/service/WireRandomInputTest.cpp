// Bounded random-input run of every decoder: random bytes and mutations of valid messages must decode or fail with
// a described error, never crash or read out of bounds (the long run is the libFuzzer target under
// engine/tests/service/fuzz).
#include <gtest/gtest.h>

#include <random>

#include "WireTestUtil.h"
#include "service/wire/Decode.h"

namespace parlet::wire {
namespace {

// Either outcome is accepted, since random bytes may happen to be valid. An error must have a
// description and a message that starts with the common prefix; rfind with position 0 tests just
// the start.
template <class T>
void decode_checked(const Bytes& bytes) {
  auto result = decode<T>(bytes);
  if (!result) {
    EXPECT_FALSE(result.error().description.empty());
    EXPECT_EQ(result.error().message().rfind("failed to decode Protobuf message: ", 0), 0u);
  }
}

// Each input goes to every decoder, so bytes shaped for one message also reach the others as
// wrongly typed or unknown fields.
void decode_all(const Bytes& bytes) {
  decode_checked<EmptyRequest>(bytes);
  decode_checked<LoadModelRequest>(bytes);
  decode_checked<StartRecordingRequest>(bytes);
  decode_checked<TranscribeRequest>(bytes);
  decode_checked<StreamChunkRequest>(bytes);
  decode_checked<UpdateSettingsRequest>(bytes);
}

TEST(WireRandomInput, RandomAndMutatedMessagesNeverBreakTheDecoders) {
  // The fixed seed makes each run produce the same inputs, so a failure can be repeated.
  std::mt19937 random(20261217);
  const std::vector<Bytes> seeds = {
      testing::hex("0a 04 00 00 80 3f 10 80 7d 1a 0b 08 01 10 04 1d 00 00 80 3f 2a 01 61 20 01 28 01 32 07 0d cd cc cc "
                   "3e 10 02"),
      testing::hex("0a 2a 08 01 10 04 1d 00 00 80 3f 25 00 00 00 40 2d 00 00 00 3f 32 04 4b 75 62 65 32 03 67 52 50 3a "
                   "00 42 05 6e 65 76 65 72 3a 01 78"),
      testing::hex("0b 0b 78 05 0c 0c 22 02 18 09 0a 03 e2 82 ac"),
  };
  for (int round = 0; round < 20000; ++round) {
    Bytes bytes;
    // Even rounds use 0 to 63 random bytes; odd rounds change a valid seed, which gets past the
    // first keys more often.
    if (round % 2 == 0) {
      bytes.resize(random() % 64);
      for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    } else {
      bytes = seeds[random() % seeds.size()];
      const int edits = 1 + static_cast<int>(random() % 4);
      // The empty check keeps the modulo below from dividing by zero, should a seed shorter than
      // four bytes ever be added.
      for (int e = 0; e < edits && !bytes.empty(); ++e) {
        const std::size_t at = random() % bytes.size();
        switch (random() % 3) {
          case 0: bytes[at] = static_cast<std::uint8_t>(random()); break;
          case 1: bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(at)); break;
          default: bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(random()));
        }
      }
    }
    decode_all(bytes);
    // Stops at the first bad input and prints it as hex, ready to paste into a fixed test.
    if (HasFailure()) {
      ADD_FAILURE() << "input: " << testing::to_hex(bytes);
      return;
    }
  }
}

}  // namespace
}  // namespace parlet::wire
