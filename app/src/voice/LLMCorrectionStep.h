#pragma once
// The LLM correction of one dictated text: sends it through the relay's correction client with the user's
// instruction and the screen context, and answers the text to continue with. It never fails the dictation:
// whatever goes wrong, the caller gets its own text back. After two failed requests in a row it stops asking for
// the rest of the object's life.
//
// Usage (inside the caller's coroutine, on the main thread):
//   auto [text, stats] = co_await step.run(text, /*handsFree=*/false, enabled, postStatus, contextProvider);
//
// Thread-safety: run() is started on the main thread; several runs may overlap (both can pass the failure gate
// before either records its outcome). The failure streak sits behind its own mutex and outlives the object while
// a run is in flight.

#include "src/online/LLMCorrectionService.h"
#include "platform/Logger.h"
#include "src/core/Types.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sorvane {

class AppSettings;

class LLMCorrectionStep {
 public:
  using StatusPoster = std::function<void(std::optional<VoiceSessionStatus>)>;
  using ContextProvider = std::function<QCoro::Task<std::optional<DeepContextData>>()>;

  struct Outcome {
    QString text;
    std::optional<LLMCorrectionStats> stats;  // present only when the text was replaced
    bool operator==(const Outcome&) const = default;
  };

  // Longest custom instruction sent, in scalars ignoring trailing line breaks; a longer one is left out entirely.
  static constexpr int64_t kCustomInstructionLimit = 2000;
  // Failed requests in a row after which the step stops asking.
  static constexpr int kPauseAfterFailures = 2;

  LLMCorrectionStep(std::shared_ptr<LLMCorrectionService> client, platform::Logger logger);

  // `enabled`: LLM correction is on and the online engine is in use, decided by the caller at the moment of the
  // call. `postStatus` shows or clears the status line; `contextProvider` may be empty. `settings` is read before
  // the first suspension only.
  QCoro::Task<Outcome> run(QString text, bool handsFree, bool enabled, const AppSettings& settings,
                           StatusPoster postStatus, ContextProvider contextProvider);

  int failureStreak() const;

 private:
  struct Streak {
    mutable std::mutex mutex;  // the "llm-correction" queue
    int failures = 0;
  };
  static QCoro::Task<Outcome> request(std::shared_ptr<LLMCorrectionService> client, std::shared_ptr<Streak> streak,
                                      platform::Logger logger, QString text, bool handsFree,
                                      std::optional<QString> instruction, StatusPoster postStatus,
                                      ContextProvider contextProvider);

  std::shared_ptr<LLMCorrectionService> client_;
  std::shared_ptr<Streak> streak_ = std::make_shared<Streak>();
  platform::Logger logger_;
};

}  // namespace sorvane
