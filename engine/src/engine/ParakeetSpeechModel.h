#pragma once
// The engine's models from the speech-model library: a ParakeetModel behind the SpeechModel seam, and the loader
// the engine uses by default.

#include <memory>

#include "engine/SpeechModel.h"
#include "engines/parakeet/model/ParakeetError.h"
#include "engines/parakeet/model/ParakeetModel.h"

namespace parlet {

// The library error as an engine error: its display text, with the wrapped error's own text (ONNX Runtime's
// message for Ort) as the cause.
EngineError to_engine_error(const quillon::parakeet::ParakeetError& error);

class ParakeetSpeechModel final : public SpeechModel {
 public:
  explicit ParakeetSpeechModel(std::unique_ptr<quillon::parakeet::ParakeetModel> model);

  quillon::Expected<ModelTranscript, EngineError> transcribe(std::span<const float> samples,
                                                             const TranscribeParams& params) override;

  quillon::parakeet::ParakeetModel& model() { return *model_; }

 private:
  std::unique_ptr<quillon::parakeet::ParakeetModel> model_;
};

class ParakeetModelLoader : public SpeechModelLoader {
 public:
  quillon::Expected<std::unique_ptr<SpeechModel>, EngineError> load(const std::string& directory) override;
};

}  // namespace parlet
