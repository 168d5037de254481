#pragma once
// TranscriptionEngine: the one piece of shared state of the speech engine: the loaded model, the directory it
// came from, the transcription settings, the status clients read, and the flag of a running load.
//
// A small handle: copies share the same five cells (each behind its own mutex) and the engine lives as long as
// its last copy. Start-up makes one engine; the service and every blocking task hold copies.
//
//   parlet::TranscriptionEngine engine;
//   if (auto loaded = engine.load_model(dir); !loaded) log(loaded.error().full_message());
//   auto result = engine.transcribe_segments(samples, boundaries, std::nullopt, /*include_timestamps=*/true);
//
// Blocking: load_model and transcribe_segments take seconds; run them on the blocking pool, never on an I/O
// thread. The other operations only hold a lock for a store or a copy (unload_model first waits for a running
// transcription to release the model).
//
// Thread-safety: every operation may be called from any thread at any time. Lock order where cells nest:
// model, model_path, status; the loading flag and the settings are never held together with another cell.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/Expected.h"
#include "engine/EngineError.h"
#include "engine/EngineStatus.h"
#include "engine/SpeechModel.h"
#include "engine/TranscriptResult.h"
#include "engine/TranscriptionConfig.h"

namespace parlet {

class TranscriptionEngine {
 public:
  // Loads Parakeet model directories (ParakeetSpeechModel).
  TranscriptionEngine();
  // Loads models with `loader` (tests, benchmarks).
  explicit TranscriptionEngine(std::shared_ptr<SpeechModelLoader> loader);

  // Loads the model directory `path` (not checked here) and makes it the engine's model. Blocks for the load; a
  // model loaded before stays usable until the new one replaces it. Status: MODEL_LOADING during the load, then
  // READY, or after a failure READY/IDLE depending on whether an older model is still there.
  // Errors: "Model is already loading" while another load runs (nothing changes); "Failed to load Parakeet
  // model" with the loader's error as cause (the previous model and path stay).
  quillon::Expected<void, EngineError> load_model(const std::string& path) const;

  // Drops the model and its path; status IDLE. Waits for a running transcription to release the model.
  void unload_model() const;

  // Stores any byte as the status, unchecked.
  void set_status(uint8_t value) const;
  // Sets the status at rest: READY when a model is loaded, else IDLE.
  void settle_status() const;
  uint8_t status() const;

  // A copy of the stored settings / replaces them whole (applies to transcriptions that start later).
  TranscriptionConfig settings() const;
  void update_settings(TranscriptionConfig config) const;

  // The directory of the last successful load while its model is loaded.
  std::optional<std::string> model_path() const;
  bool has_model() const;

  // Transcribes 16 kHz mono `samples`, cut at `boundaries` (exclusive segment ends in samples; see
  // cut_segments). Waits for a running load first. Segments under 4,800 samples are skipped; a segment whose
  // decoding returns an error is dropped (logged). Segment texts are joined with one blank where needed and then
  // cleaned and corrected with `override_config` or, without one, a copy of the stored settings.
  // Status: TRANSCRIBING while it runs, then READY/IDLE, then RECORDING again if the call found RECORDING.
  // Tokens (ms from the buffer's start) only when `include_timestamps`. An empty buffer returns an empty result
  // at once, with or without a model.
  // Errors: "No model loaded"; "Out of memory while decoding" (the model stays); "Transcription engine panicked"
  // when the model code threw. The call then returns at once while a fresh model is built from the same
  // directory in the background and swapped in (status MODEL_LOADING meanwhile); calls that arrive or wait for
  // the model in the meantime are served by the fresh one. If the rebuild fails the engine is left without a
  // model (status IDLE).
  quillon::Expected<TranscriptResult, EngineError> transcribe_segments(
      std::span<const float> samples, std::span<const uint64_t> boundaries,
      const std::optional<TranscriptionConfig>& override_config, bool include_timestamps) const;

 private:
  struct Cells;
  static void reload_after_fault(std::shared_ptr<Cells> cells, std::string path);
  std::shared_ptr<Cells> cells_;
};

}  // namespace parlet
