#pragma once
// Conversions between the wire's settings messages and the engine's TranscriptionConfig.
//
// to_wire_settings: beam size cut to 32 bits, correction threshold narrowed to a 32-bit float, no selected
// microphone, model_unload_timeout "never" (the engine keeps no microphone choice and no unload timer).
// from_wire_settings: every stored field replaced by the sent one, zeros included (nothing range-checked);
// selected_microphone and model_unload_timeout are dropped.
// override_from_params: a complete config for one request; fields the request leaves unset take the engine's
// defaults (never the stored settings), and the correction threshold is always the default 0.18.

#include <cstdint>
#include <optional>
#include <string>

#include "engine/TranscriptionConfig.h"
#include "service/wire/Messages.h"

namespace parlet::handlers {

// The largest beam the engine accepts, from UpdateSettings and from a request's params alike. Every frame keeps
// up to beam + beam² candidates and runs the decoder once per hypothesis, so a larger beam only costs time and
// memory while every caller waits on the model.
inline constexpr std::uint32_t kMaxBeamSize = 64;

// "beam_size must be at most 64 (got N)" for a beam size above kMaxBeamSize; nothing otherwise (0 means 1).
std::optional<std::string> beam_size_error(std::uint32_t beam_size);

wire::EngineSettings to_wire_settings(const TranscriptionConfig& config);
TranscriptionConfig from_wire_settings(const wire::EngineSettings& settings);
TranscriptionConfig override_from_params(const wire::TranscriptionParams& params);

}  // namespace parlet::handlers
