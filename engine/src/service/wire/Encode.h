#pragma once
// proto3 encoding of the stt.v1 response messages.
//
// `encode(message, out)` appends the message's encoding to `out` (growing it); it cannot fail. Fields go out in
// field-number order; plain fields only when they differ from their default (so 0.0 and -0.0 are left out and a NaN
// is written), optional fields and nested messages whenever present (a present empty nested message is its key and
// a zero length), one occurrence per element of a repeated field. `encoded_size` is the exact byte count `encode`
// appends, computed without writing.
//
// Pure functions; safe from any thread.

#include <cstddef>
#include <cstdint>

#include "service/wire/Messages.h"

namespace parlet::wire {

std::size_t encoded_size(const HealthCheckResponse& message);
std::size_t encoded_size(const SuccessMessageResponse& message);
std::size_t encoded_size(const SuccessResponse& message);
std::size_t encoded_size(const GetStatusResponse& message);
std::size_t encoded_size(const AudioDevice& message);
std::size_t encoded_size(const ListAudioDevicesResponse& message);
std::size_t encoded_size(const StopRecordingResponse& message);
std::size_t encoded_size(const TokenTimestamp& message);
std::size_t encoded_size(const TranscriptResponse& message);
std::size_t encoded_size(const EngineSettings& message);
std::size_t encoded_size(const GetSettingsResponse& message);

void encode(const HealthCheckResponse& message, Bytes& out);
void encode(const SuccessMessageResponse& message, Bytes& out);
void encode(const SuccessResponse& message, Bytes& out);
void encode(const GetStatusResponse& message, Bytes& out);
void encode(const AudioDevice& message, Bytes& out);
void encode(const ListAudioDevicesResponse& message, Bytes& out);
void encode(const StopRecordingResponse& message, Bytes& out);
void encode(const TokenTimestamp& message, Bytes& out);
void encode(const TranscriptResponse& message, Bytes& out);
void encode(const EngineSettings& message, Bytes& out);
void encode(const GetSettingsResponse& message, Bytes& out);

}  // namespace parlet::wire
