#pragma once
// proto3 decoding of the stt.v1 request messages (and of the nested messages they carry).
//
// `decode<T>(bytes)` takes the bytes of exactly one message and returns the record or a DecodeError. Rules, shared
// with the peer's generated code: unknown fields are skipped by wire type (groups included, within a depth budget
// of 100), a defined field with the wrong wire type is an error, later scalars replace earlier ones, a nested
// message seen twice merges, `uint32` keeps the low 32 bits of a 64-bit varint, strings must be UTF-8.
//
// Errors carry a description (e.g. "buffer underflow") and the (message, field) pairs of the fields being read
// when it failed, innermost first; message() renders the text a gRPC status carries:
//   "failed to decode Protobuf message: TranscriptionParams.beam_size: TranscribeRequest.params: invalid wire ..."
//
// Pure functions: no state, safe from any thread. Never reads outside `bytes`, whatever they hold.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "service/wire/Expected.h"
#include "service/wire/Messages.h"

namespace parlet::wire {

struct DecodeError {
  std::string description;
  std::vector<std::pair<std::string, std::string>> context;  // (message name, field name), innermost first

  std::string message() const;
};

template <class T>
using Decoded = Expected<T, DecodeError>;

// Defined for EmptyRequest, LoadModelRequest, StartRecordingRequest, TranscribeRequest, StreamChunkRequest,
// UpdateSettingsRequest, TranscriptionParams, VadConfig and EngineSettings.
template <class T>
Decoded<T> decode(std::span<const std::uint8_t> bytes);

}  // namespace parlet::wire
