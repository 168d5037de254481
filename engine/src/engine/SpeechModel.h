#pragma once
// The seam between the engine and the speech-model library: a loaded model that transcribes one segment, and
// the loader that builds one from a model directory. The engine's default loader builds ParakeetModels
// (ParakeetSpeechModel.h); tests substitute scripted models to drive faults, slow loads and exact texts.

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "common/Expected.h"
#include "engine/EngineError.h"
#include "engines/parakeet/engine/TranscribeParams.h"

namespace parlet {

using quillon::parakeet::ModelTranscript;
using quillon::parakeet::TimedToken;
using quillon::parakeet::TimestampGranularity;
using quillon::parakeet::TranscribeParams;

class SpeechModel {
 public:
  virtual ~SpeechModel() = default;

  // samples: 16 kHz mono of one segment, read during the call only (no copy is kept). Token times in the result
  // are seconds from the segment's start. A failure of the model's own checks or runs is returned as an error;
  // anything thrown is a fault inside the model code, which the engine answers by reloading the model.
  // Called by one thread at a time (the engine's model lock).
  virtual quillon::Expected<ModelTranscript, EngineError> transcribe(std::span<const float> samples,
                                                                     const TranscribeParams& params) = 0;
};

class SpeechModelLoader {
 public:
  virtual ~SpeechModelLoader() = default;

  // Builds a model from `directory`; blocks for the whole load. The error's chain carries the library's own
  // message (for ONNX Runtime failures, the runtime's text). May be called from several threads at once.
  virtual quillon::Expected<std::unique_ptr<SpeechModel>, EngineError> load(const std::string& directory) = 0;
};

}  // namespace parlet
