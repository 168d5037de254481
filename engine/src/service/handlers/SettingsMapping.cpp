/*
 * Copies settings field by field between the wire messages and the engine's config, and holds the
 * beam limit as a separate check. The conversions themselves refuse nothing, so a caller must run
 * beam_size_error before storing or using a beam size that came from a client.
 */
#include "service/handlers/SettingsMapping.h"

namespace parlet::handlers {

std::optional<std::string> beam_size_error(std::uint32_t beam_size) {
  // The limit itself passes: 64 gives no error, 65 does.
  if (beam_size <= kMaxBeamSize) return std::nullopt;
  return "beam_size must be at most " + std::to_string(kMaxBeamSize) + " (got " + std::to_string(beam_size) + ")";
}

wire::EngineSettings to_wire_settings(const TranscriptionConfig& config) {
  wire::EngineSettings settings;
  settings.use_beam_search = config.use_beam_search;
  settings.beam_size = static_cast<std::uint32_t>(config.beam_size);
  settings.blank_penalty = config.blank_penalty;
  settings.hot_word_weight = config.hot_word_weight;
  settings.word_correction_threshold = static_cast<float>(config.word_correction_threshold);
  settings.custom_words = config.custom_words;
  settings.selected_microphone = std::nullopt;
  settings.model_unload_timeout = "never";
  return settings;
}

TranscriptionConfig from_wire_settings(const wire::EngineSettings& settings) {
  TranscriptionConfig config;
  config.use_beam_search = settings.use_beam_search;
  config.beam_size = settings.beam_size;
  config.blank_penalty = settings.blank_penalty;
  config.hot_word_weight = settings.hot_word_weight;
  // Widening does not restore what the float lost: a threshold of 0.18 read through
  // to_wire_settings and sent back is stored as about 0.18000000715.
  config.word_correction_threshold = static_cast<double>(settings.word_correction_threshold);
  config.custom_words = settings.custom_words;
  return config;
}

TranscriptionConfig override_from_params(const wire::TranscriptionParams& params) {
  // A default-constructed config is the source of the fallbacks, so a changed default in
  // TranscriptionConfig applies here too.
  const TranscriptionConfig defaults;
  TranscriptionConfig config;
  config.use_beam_search = params.use_beam_search.value_or(defaults.use_beam_search);
  config.beam_size = params.beam_size.value_or(static_cast<std::uint32_t>(defaults.beam_size));
  config.blank_penalty = params.blank_penalty.value_or(defaults.blank_penalty);
  config.hot_word_weight = params.hot_word_weight.value_or(defaults.hot_word_weight);
  config.custom_words = params.custom_words;
  config.word_correction_threshold = defaults.word_correction_threshold;
  return config;
}

}  // namespace parlet::handlers
