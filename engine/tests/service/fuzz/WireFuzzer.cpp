// libFuzzer target over the request decoders and the message reader. The first input byte picks the target; the
// rest is the message (or, for the reader, a body fed in pieces whose sizes come from the input itself).
#include <cstddef>
#include <cstdint>
#include <span>

#include "service/rpc/MessageReader.h"
#include "service/wire/Decode.h"

namespace {

template <class T>
void decode_one(std::span<const std::uint8_t> bytes) {
  auto result = parlet::wire::decode<T>(bytes);
  if (!result && result.error().description.empty()) __builtin_trap();
}

void read_body(std::span<const std::uint8_t> bytes) {
  parlet::rpc::MessageReader reader;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t piece = 1 + bytes[at] % 17;
    ++at;
    const std::size_t n = std::min(piece, bytes.size() - at);
    reader.feed(bytes.subspan(at, n));
    at += n;
    for (;;) {
      auto next = reader.next();
      if (std::holds_alternative<parlet::rpc::MessageReader::NeedMore>(next)) break;
      if (std::holds_alternative<parlet::rpc::Status>(next)) return;
      decode_one<parlet::wire::StreamChunkRequest>(std::get<parlet::wire::Bytes>(next));
    }
  }
  reader.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::span<const std::uint8_t> rest(data + 1, size - 1);
  using namespace parlet::wire;
  switch (data[0] % 7) {
    case 0: decode_one<EmptyRequest>(rest); break;
    case 1: decode_one<LoadModelRequest>(rest); break;
    case 2: decode_one<StartRecordingRequest>(rest); break;
    case 3: decode_one<TranscribeRequest>(rest); break;
    case 4: decode_one<StreamChunkRequest>(rest); break;
    case 5: decode_one<UpdateSettingsRequest>(rest); break;
    default: read_body(rest); break;
  }
  return 0;
}
