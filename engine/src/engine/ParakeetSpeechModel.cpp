/*
 * Adapts the Parakeet library to the engine's model interfaces. The loader creates a library model
 * and wraps it, transcribe() forwards to it, and failures of both pass through to_engine_error().
 */
#include "engine/ParakeetSpeechModel.h"

#include "engine/TranscriptionEngine.h"

namespace parlet {

EngineError to_engine_error(const quillon::parakeet::ParakeetError& error) {
  // Gives a chain of at most two errors, which full_message() shows as "display text: cause text".
  if (error.has_cause()) return EngineError(error.display(), EngineError(error.cause()));
  return EngineError(error.display());
}

ParakeetSpeechModel::ParakeetSpeechModel(std::unique_ptr<quillon::parakeet::ParakeetModel> model)
    : model_(std::move(model)) {}

quillon::Expected<ModelTranscript, EngineError> ParakeetSpeechModel::transcribe(std::span<const float> samples,
                                                                                const TranscribeParams& params) {
  auto transcript = model_->transcribe(samples, params);
  if (!transcript) return quillon::unexpected(to_engine_error(transcript.error()));
  return std::move(*transcript);
}

quillon::Expected<std::unique_ptr<SpeechModel>, EngineError> ParakeetModelLoader::load(
    const std::string& directory) {
  auto model = quillon::parakeet::ParakeetModel::create(directory);
  if (!model) return quillon::unexpected(to_engine_error(model.error()));
  return std::unique_ptr<SpeechModel>(std::make_unique<ParakeetSpeechModel>(std::move(*model)));
}

// An engine constructed without a loader gets this one and so loads Parakeet models.
TranscriptionEngine::TranscriptionEngine() : TranscriptionEngine(std::make_shared<ParakeetModelLoader>()) {}

}  // namespace parlet
