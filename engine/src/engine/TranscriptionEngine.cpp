/*
 * Decodes audio with one shared model and replaces that model when another is loaded or the model
 * code throws. A transcription passes the loading gate, holds the model lock through decoding,
 * joins the segment texts and cleans them once at the end. The gate is closed by load_model or by
 * a call whose model threw, and the code that ends that load must call finish_loading, or later
 * transcriptions wait forever. New models are built without the model lock and swapped in under
 * it; the replaced one is destroyed after its release.
 */
#include "engine/TranscriptionEngine.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <utility>

#include "engine/SegmentPlan.h"
#include "log/Log.h"
#include "text/TranscriptCleanup.h"
#include "text/Unicode.h"

namespace parlet {

namespace {

constexpr const char* kLog = "parlet::engine";

// Marks the model cell when an exception leaves the scope that holds it, like a poisoned mutex: later calls warn
// and go on with the cell's content.
class PoisonOnUnwind {
 public:
  // Counts the exceptions in flight at construction, so an object made during another unwinding
  // reacts only to a new exception.
  explicit PoisonOnUnwind(bool& poisoned) : poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
  ~PoisonOnUnwind() {
    if (std::uncaught_exceptions() > exceptions_) poisoned_ = true;
  }
  PoisonOnUnwind(const PoisonOnUnwind&) = delete;
  PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

 private:
  bool& poisoned_;
  int exceptions_;
};

TranscribeParams decode_params(const TranscriptionConfig& config, bool include_timestamps) {
  TranscribeParams params;
  params.hot_words = config.custom_words;
  params.beam_size = config.beam_size;
  params.blank_penalty = config.blank_penalty;
  params.temperature = 1.0f;
  params.hot_word_weight = config.hot_word_weight;
  params.use_beam_search = config.use_beam_search;
  params.timestamp_granularity =
      include_timestamps ? TimestampGranularity::Token : TimestampGranularity::Segment;
  return params;
}

}  // namespace

// Held by shared_ptr so that the detached reload thread can go on using the locks and the model
// after the last engine handle is gone.
struct TranscriptionEngine::Cells {
  explicit Cells(std::shared_ptr<SpeechModelLoader> model_loader) : loader(std::move(model_loader)) {}

  const std::shared_ptr<SpeechModelLoader> loader;

  // Held through decoding, so transcriptions run one after another, and has_model, settle_status
  // and unload_model wait for the running one. It is not recursive: none of them may be called
  // with it held.
  std::mutex model_mutex;
  std::unique_ptr<SpeechModel> model;
  bool model_poisoned = false;
  // The model in the slot faulted and a fresh one is being built; calls that get the lock meanwhile wait for it.
  bool model_faulted = false;

  std::mutex path_mutex;
  std::optional<std::string> model_path;

  std::mutex settings_mutex;
  TranscriptionConfig settings;

  std::mutex status_mutex;
  uint8_t status = ENGINE_STATUS_IDLE;

  // A real flag rather than the status byte, which set_status and transcriptions overwrite while a load runs.
  std::mutex loading_mutex;
  std::condition_variable loading_changed;
  bool loading = false;

  bool has_model() {
    std::lock_guard lock(model_mutex);
    return model != nullptr;
  }
  void store_status(uint8_t value) {
    std::lock_guard lock(status_mutex);
    status = value;
  }
  // The status at rest: READY with a model, IDLE without.
  void settle_status() { store_status(has_model() ? ENGINE_STATUS_READY : ENGINE_STATUS_IDLE); }
  // Leaves any other status (a recording that started meanwhile) alone.
  void replace_status(uint8_t expected, uint8_t value) {
    std::lock_guard lock(status_mutex);
    if (status == expected) status = value;
  }
  void finish_loading() {
    {
      // Cleared under the lock so that a waiter between its test and its sleep cannot miss the
      // wake-up; several calls may be waiting, hence notify_all.
      std::lock_guard lock(loading_mutex);
      loading = false;
    }
    loading_changed.notify_all();
  }
  void wait_while_loading() {
    std::unique_lock lock(loading_mutex);
    loading_changed.wait(lock, [this] { return !loading; });
  }
  bool is_loading() {
    std::lock_guard lock(loading_mutex);
    return loading;
  }
};

TranscriptionEngine::TranscriptionEngine(std::shared_ptr<SpeechModelLoader> loader)
    : cells_(std::make_shared<Cells>(std::move(loader))) {}

quillon::Expected<void, EngineError> TranscriptionEngine::load_model(const std::string& path) const {
  Cells& c = *cells_;
  {
    std::lock_guard lock(c.loading_mutex);
    if (c.loading) return quillon::unexpected(EngineError("Model is already loading"));
    c.loading = true;
  }
  c.store_status(ENGINE_STATUS_MODEL_LOADING);

  quillon::Expected<std::unique_ptr<SpeechModel>, EngineError> built = quillon::unexpected(EngineError());
  try {
    // No model lock is held here, so a transcription already decoding finishes on the old model,
    // while calls that start now wait at the gate.
    built = c.loader->load(path);
  } catch (...) {
    // Never leave the flag set: every transcription would wait for it forever.
    c.settle_status();
    // The gate opens after the status has settled; the other way round, settle_status could
    // overwrite the TRANSCRIBING of a call just let through.
    c.finish_loading();
    throw;
  }
  if (!built) {
    c.settle_status();
    c.finish_loading();
    return quillon::unexpected(EngineError("Failed to load Parakeet model", std::move(built).error()));
  }

  std::unique_ptr<SpeechModel> replaced;
  {
    std::lock_guard lock(c.model_mutex);
    replaced = std::exchange(c.model, std::move(*built));
  }
  replaced.reset();
  {
    std::lock_guard lock(c.path_mutex);
    c.model_path = path;
  }
  c.store_status(ENGINE_STATUS_READY);
  c.finish_loading();
  QLOG_INFO(kLog, "Model loaded from {}", path);
  return {};
}

void TranscriptionEngine::unload_model() const {
  Cells& c = *cells_;
  // Held to the end, so no model can be swapped in between dropping the old one, clearing the path
  // and storing IDLE.
  std::unique_lock model_lock(c.model_mutex);
  c.model.reset();
  {
    std::lock_guard lock(c.path_mutex);
    c.model_path.reset();
  }
  c.store_status(ENGINE_STATUS_IDLE);
  QLOG_INFO(kLog, "Model unloaded");
}

void TranscriptionEngine::set_status(uint8_t value) const { cells_->store_status(value); }

void TranscriptionEngine::settle_status() const { cells_->settle_status(); }

uint8_t TranscriptionEngine::status() const {
  std::lock_guard lock(cells_->status_mutex);
  return cells_->status;
}

TranscriptionConfig TranscriptionEngine::settings() const {
  std::lock_guard lock(cells_->settings_mutex);
  return cells_->settings;
}

void TranscriptionEngine::update_settings(TranscriptionConfig config) const {
  std::lock_guard lock(cells_->settings_mutex);
  cells_->settings = std::move(config);
}

std::optional<std::string> TranscriptionEngine::model_path() const {
  std::lock_guard lock(cells_->path_mutex);
  return cells_->model_path;
}

bool TranscriptionEngine::has_model() const { return cells_->has_model(); }

// Runs on its own thread, started by a call that found its model marked as faulted; it clears the
// mark and opens the gate whether or not the build succeeds.
void TranscriptionEngine::reload_after_fault(std::shared_ptr<Cells> cells, std::string path) {
  Cells& c = *cells;
  quillon::Expected<std::unique_ptr<SpeechModel>, EngineError> built = quillon::unexpected(EngineError());
  try {
    built = c.loader->load(path);
  } catch (const std::exception& e) {
    // An exception leaving a thread's function would end the process, so it is turned into an
    // error like the loader's own.
    built = quillon::unexpected(EngineError(e.what()));
  } catch (...) {
    built = quillon::unexpected(EngineError("unknown exception"));
  }
  std::unique_ptr<SpeechModel> faulted;
  {
    // Swap and unmarking share one lock, so other calls see either the marked model or the final
    // state. After a failed build the move leaves the slot null, and waiting calls get "No model
    // loaded".
    std::lock_guard lock(c.model_mutex);
    faulted = std::move(c.model);
    if (built) c.model = std::move(*built);
    c.model_faulted = false;
  }
  faulted.reset();
  if (built) {
    c.replace_status(ENGINE_STATUS_MODEL_LOADING, ENGINE_STATUS_READY);
    QLOG_INFO(kLog, "Model reloaded from {}", path);
  } else {
    {
      std::lock_guard lock(c.path_mutex);
      c.model_path.reset();
    }
    c.replace_status(ENGINE_STATUS_MODEL_LOADING, ENGINE_STATUS_IDLE);
    QLOG_INFO(kLog, "Model unloaded");
    QLOG_ERROR(kLog, "Model reload after panic failed: {}",
               EngineError("Failed to load Parakeet model", std::move(built).error()).full_message());
  }
  c.finish_loading();
}

quillon::Expected<TranscriptResult, EngineError> TranscriptionEngine::transcribe_segments(
    std::span<const float> samples, std::span<const uint64_t> boundaries,
    const std::optional<TranscriptionConfig>& override_config, bool include_timestamps) const {
  // Tested before the gate, so an empty buffer neither waits for a load nor changes the status.
  if (samples.empty()) return TranscriptResult{};
  Cells& c = *cells_;

  c.wait_while_loading();
  // One copy serves the whole call, so update_settings cannot change the words or the beam between
  // segments.
  const TranscriptionConfig config = override_config ? *override_config : settings();

  const uint8_t previous_status = status();
  c.store_status(ENGINE_STATUS_TRANSCRIBING);

  // Restores the status on every way out, exceptions included.
  struct StatusRestore {
    Cells& c;
    uint8_t previous;
    // Runs after the model lock is released, because restore is declared outside the locked block;
    // settle_status takes that lock itself. RECORDING is stored last so that it wins over the
    // other two.
    ~StatusRestore() {
      if (c.is_loading()) c.store_status(ENGINE_STATUS_MODEL_LOADING);
      else c.settle_status();
      if (previous == ENGINE_STATUS_RECORDING) c.store_status(ENGINE_STATUS_RECORDING);
    }
  } restore{c, previous_status};

  bool faulted = false;
  quillon::Expected<TranscriptResult, EngineError> outcome = quillon::unexpected(EngineError("No model loaded"));
  {
    std::unique_lock model_lock(c.model_mutex);
    // A call queued on the lock behind a faulting one waits for the fresh model instead of using the old one.
    while (c.model_faulted) {
      // The lock must be given up before waiting: the reload thread needs it to swap the model in,
      // and both would wait forever.
      model_lock.unlock();
      c.wait_while_loading();
      model_lock.lock();
    }
    // Declared after model_lock, so it is destroyed first and writes the flag with the lock still
    // held. Model faults caught in the loop do not set it, only exceptions that leave this block.
    PoisonOnUnwind poison(c.model_poisoned);
    if (c.model_poisoned) QLOG_WARN(kLog, "Engine mutex was poisoned, recovering");
    if (!c.model) return outcome;

    const std::vector<SegmentSpan> segments = cut_segments(samples.size(), boundaries);
    QLOG_DEBUG(kLog, "Transcribing {} segment(s), total {} samples ({:.2f}s), timestamps={}", segments.size(),
               samples.size(), static_cast<float>(samples.size()) / static_cast<float>(quillon::kSampleRate),
               include_timestamps);

    TranscriptResult result;
    std::string joined;
    for (const SegmentSpan& segment : segments) {
      // At 16 kHz, 4,800 samples are 0.3 s: a segment of 4,799 is skipped, one of 4,800 is
      // decoded.
      if (segment.size() < kMinSegmentSamples) {
        QLOG_DEBUG(kLog, "Skipping short segment: {} samples", segment.size());
        continue;
      }
      const auto buffer = std::span<const float>(samples).subspan(segment.start, segment.size());
      // Has three outcomes: empty when the model threw, an error when this segment alone failed,
      // or a transcript.
      std::optional<quillon::Expected<ModelTranscript, EngineError>> decoded;
      std::string fault;
      // The two memory errors derive from std::exception and must be caught before it, or they
      // would count as model faults and start a reload. They end the whole call, and text from
      // earlier segments is discarded.
      try {
        decoded.emplace(c.model->transcribe(buffer, decode_params(config, include_timestamps)));
      } catch (const std::bad_alloc&) {
        // Memory ran out (or a size was too large to allocate): the model is sound, so the call fails alone.
        QLOG_ERROR(kLog, "Transcription ran out of memory");
        return quillon::unexpected(EngineError("Out of memory while decoding"));
      } catch (const std::length_error&) {
        QLOG_ERROR(kLog, "Transcription ran out of memory");
        return quillon::unexpected(EngineError("Out of memory while decoding"));
      } catch (const std::exception& e) {
        fault = e.what();
      } catch (...) {
        fault = "unknown exception";
      }
      if (!decoded) {
        QLOG_ERROR(kLog, "Transcription panicked, reloading model");
        QLOG_ERROR(kLog, "Model fault: {}", fault);
        faulted = true;
        // The faulted model stays in the slot, marked, until its replacement is built: calls arriving meanwhile
        // wait at the loading gate and are then served by the fresh model, never told "No model loaded".
        std::lock_guard loading_lock(c.loading_mutex);
        // If load_model already holds the flag, that load is left to bring the new model and no
        // second one starts. loading_mutex is taken inside model_mutex here, so model_mutex must
        // never be requested while loading_mutex is held.
        if (!c.loading) {
          c.loading = true;
          c.model_faulted = true;
        }
        break;
      }
      if (!*decoded) {
        QLOG_ERROR(kLog, "Transcription error: {}", decoded->error().full_message());
        continue;
      }
      ModelTranscript& transcript = **decoded;
      const std::string_view text = text::trim(transcript.text);
      QLOG_DEBUG(kLog, "Segment result: {}", text);
      append_segment_text(joined, text);
      if (include_timestamps) {
        // Shifts token times from the segment to the buffer: a segment starting at sample 32,000
        // adds 2,000 ms.
        const uint32_t offset = segment_offset_ms(segment.start);
        for (TimedToken& token : transcript.tokens)
          result.tokens.push_back(
              {std::move(token.text), buffer_ms(token.start, offset), buffer_ms(token.end, offset)});
      }
    }
    if (!faulted) {
      // Works on the joined text, so a phrase split across two segments is seen whole.
      result.text = text::clean_transcript(joined, config.custom_words, config.word_correction_threshold);
      outcome = std::move(result);
    }
  }

  if (faulted) {
    std::optional<std::string> path = model_path();
    bool reload = false;
    {
      std::lock_guard lock(c.model_mutex);
      // False when another load held the gate at the fault: that load opens it again, and this
      // call only reports the error.
      reload = c.model_faulted;
      if (reload && !path) {
        // Nothing to reload from: the faulted model goes, as an unload would.
        c.model.reset();
        c.model_faulted = false;
      }
    }
    if (reload && path) {
      // The thread gets its own reference to the cells, and the caller has its error without
      // waiting for the rebuild.
      std::thread(reload_after_fault, cells_, std::move(*path)).detach();
    } else if (reload) {
      // No reload thread will open the gate in this case, so this call does; waiting calls then
      // find an empty slot.
      c.finish_loading();
    }
    return quillon::unexpected(EngineError("Transcription engine panicked"));
  }
  return outcome;
}

}  // namespace parlet
