#pragma once
// The stt.v1 messages as plain records, one field per protocol field in field-number order.
//
// Presence: plain fields hold their default when absent (0, false, 0.0, empty). `std::optional` marks fields with
// explicit presence and nested messages: an absent value differs from a present default (a present empty
// `TranscriptionParams` is not the same request as none). Repeated fields are vectors in wire order.
//
// `EngineStatus` is carried as a signed 32-bit number so that a value outside the five named ones survives as it
// is. Audio is raw bytes (little-endian 32-bit floats, 4 bytes a sample); converting it is the handler's job.
//
// Messages of the same shape share one type (the aliases below); the wire form of each is in Decode.h/Encode.h.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlet::wire {

using Bytes = std::vector<std::uint8_t>;

enum EngineStatus : std::int32_t {
  ENGINE_STATUS_IDLE = 0,
  ENGINE_STATUS_MODEL_LOADING = 1,
  ENGINE_STATUS_READY = 2,
  ENGINE_STATUS_RECORDING = 3,
  ENGINE_STATUS_TRANSCRIBING = 4,
};

// HealthCheckRequest, UnloadModelRequest, GetStatusRequest, ListAudioDevicesRequest, StopRecordingRequest,
// CancelRecordingRequest, GetSettingsRequest: no fields; every field that arrives is skipped.
struct EmptyRequest {
  bool operator==(const EmptyRequest&) const = default;
};
using HealthCheckRequest = EmptyRequest;
using UnloadModelRequest = EmptyRequest;
using GetStatusRequest = EmptyRequest;
using ListAudioDevicesRequest = EmptyRequest;
using StopRecordingRequest = EmptyRequest;
using CancelRecordingRequest = EmptyRequest;
using GetSettingsRequest = EmptyRequest;

struct HealthCheckResponse {
  bool ok = false;
  std::string version;
  bool operator==(const HealthCheckResponse&) const = default;
};

struct LoadModelRequest {
  std::string model_id;
  bool operator==(const LoadModelRequest&) const = default;
};

// LoadModelResponse and StartRecordingResponse.
struct SuccessMessageResponse {
  bool success = false;
  std::string message;
  bool operator==(const SuccessMessageResponse&) const = default;
};
using LoadModelResponse = SuccessMessageResponse;
using StartRecordingResponse = SuccessMessageResponse;

// UnloadModelResponse, CancelRecordingResponse and UpdateSettingsResponse.
struct SuccessResponse {
  bool success = false;
  bool operator==(const SuccessResponse&) const = default;
};
using UnloadModelResponse = SuccessResponse;
using CancelRecordingResponse = SuccessResponse;
using UpdateSettingsResponse = SuccessResponse;

struct GetStatusResponse {
  std::int32_t status = ENGINE_STATUS_IDLE;  // an EngineStatus value
  std::string model_id;
  bool operator==(const GetStatusResponse&) const = default;
};

struct AudioDevice {
  std::string name;
  bool is_default = false;
  bool operator==(const AudioDevice&) const = default;
};

struct ListAudioDevicesResponse {
  std::vector<AudioDevice> devices;
  bool operator==(const ListAudioDevicesResponse&) const = default;
};

struct StartRecordingRequest {
  std::optional<std::string> device_name;
  bool operator==(const StartRecordingRequest&) const = default;
};

struct StopRecordingResponse {
  std::string text;
  double duration_seconds = 0.0;  // seconds
  std::uint32_t processing_time_ms = 0;
  bool operator==(const StopRecordingResponse&) const = default;
};

struct TranscriptionParams {
  std::optional<bool> use_beam_search;
  std::optional<std::uint32_t> beam_size;
  std::optional<float> blank_penalty;
  std::optional<float> hot_word_weight;
  std::vector<std::string> custom_words;
  bool operator==(const TranscriptionParams&) const = default;
};

struct VadConfig {
  float threshold = 0.0f;
  std::uint32_t onset_frames = 0;
  std::uint32_t hangover_frames = 0;
  bool operator==(const VadConfig&) const = default;
};

struct TranscribeRequest {
  Bytes audio_pcm_f32le;  // mono 16 kHz, f32 little-endian
  std::uint32_t sample_rate = 0;
  std::optional<TranscriptionParams> params;
  bool include_timestamps = false;
  bool skip_vad = false;
  std::optional<VadConfig> vad_config;
  bool operator==(const TranscribeRequest&) const = default;
};

struct TokenTimestamp {
  std::string token;
  std::uint32_t start_ms = 0;
  std::uint32_t end_ms = 0;
  bool operator==(const TokenTimestamp&) const = default;
};

// TranscribeResponse and StreamChunkResponse.
struct TranscriptResponse {
  std::string text;
  std::uint32_t processing_time_ms = 0;
  std::vector<TokenTimestamp> tokens;
  bool operator==(const TranscriptResponse&) const = default;
};
using TranscribeResponse = TranscriptResponse;
using StreamChunkResponse = TranscriptResponse;

// Numbered on its own: no sample_rate and no params, so the flags are fields 2 and 3 here.
struct StreamChunkRequest {
  Bytes audio_pcm_f32le;
  bool include_timestamps = false;
  bool skip_vad = false;
  std::optional<VadConfig> vad_config;
  bool operator==(const StreamChunkRequest&) const = default;
};

struct EngineSettings {
  bool use_beam_search = false;
  std::uint32_t beam_size = 0;
  float blank_penalty = 0.0f;
  float hot_word_weight = 0.0f;
  float word_correction_threshold = 0.0f;
  std::vector<std::string> custom_words;
  std::optional<std::string> selected_microphone;
  std::string model_unload_timeout;
  bool operator==(const EngineSettings&) const = default;
};

struct GetSettingsResponse {
  std::optional<EngineSettings> settings;
  bool operator==(const GetSettingsResponse&) const = default;
};

struct UpdateSettingsRequest {
  std::optional<EngineSettings> settings;
  bool operator==(const UpdateSettingsRequest&) const = default;
};

}  // namespace parlet::wire
