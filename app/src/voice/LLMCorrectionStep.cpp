/*
 * Decides whether a text goes to the correction client and falls back to the input text when no
 * usable correction returns. run() makes the checks and copies what it needs, then request()
 * gathers the context, sends the text and interprets the answer. Both share the failure streak,
 * which successes reset and declined or unavailable answers raise.
 */
#include "src/voice/LLMCorrectionStep.h"

#include "src/core/AppSettings.h"
#include "src/core/TextLimits.h"

namespace sorvane {

LLMCorrectionStep::LLMCorrectionStep(std::shared_ptr<LLMCorrectionService> client, platform::Logger logger)
    : client_(std::move(client)), logger_(std::move(logger)) {}

int LLMCorrectionStep::failureStreak() const {
  std::lock_guard lock(streak_->mutex);
  return streak_->failures;
}

QCoro::Task<LLMCorrectionStep::Outcome> LLMCorrectionStep::run(QString text, bool handsFree, bool enabled,
                                                               const AppSettings& settings, StatusPoster postStatus,
                                                               ContextProvider contextProvider) {
  // Everything read from `this` or `settings` is read here, before the request coroutine first suspends; the
  // request keeps its own references to the client and the streak.
  if (!enabled || text.isEmpty()) return [](QString t) -> QCoro::Task<Outcome> { co_return Outcome{t, {}}; }(text);
  {
    std::lock_guard lock(streak_->mutex);
    // Once the streak is 2 no new request starts, so only a success from a run already in flight
    // can still reset it.
    if (streak_->failures >= kPauseAfterFailures) {
      return [](QString t) -> QCoro::Task<Outcome> { co_return Outcome{t, {}}; }(text);
    }
  }
  // Each return in request() clears this status again; the early returns above never show it.
  if (postStatus) postStatus(VoiceSessionStatus::formatting);
  return request(client_, streak_, logger_, std::move(text), handsFree, settings.customInstruction(),
                 std::move(postStatus), std::move(contextProvider));
}

QCoro::Task<LLMCorrectionStep::Outcome> LLMCorrectionStep::request(
    std::shared_ptr<LLMCorrectionService> client, std::shared_ptr<Streak> streak, platform::Logger logger,
    QString text, bool handsFree, std::optional<QString> instruction, StatusPoster postStatus,
    ContextProvider contextProvider) {
  // Capturing by reference is sound across suspensions, since postStatus is a coroutine parameter
  // and lives in the coroutine's frame.
  const auto clearStatus = [&postStatus] {
    if (postStatus) postStatus(std::nullopt);
  };

  std::optional<DeepContextData> context;
  if (contextProvider) context = co_await contextProvider();

  // run() turns away only empty text, so a text of blanks gets this far. It goes back unchanged,
  // without a request and without touching the streak.
  if (trimmedWhitespace(text).isEmpty()) {
    clearStatus();
    co_return Outcome{text, {}};
  }

  CorrectRequest req;
  req.rawText = text;
  req.mode = handsFree ? QStringLiteral("handsfree") : QStringLiteral("ptt");
  req.task = QStringLiteral("selfCorrect");
  // An instruction of exactly 2000 scalars is sent; one of 2001, or a blank one, is omitted and
  // the request goes out without it.
  if (instruction && !trimmedWhitespace(*instruction).isEmpty() &&
      scalarCountIgnoringTrailingNewlines(*instruction) <= kCustomInstructionLimit) {
    req.customInstruction = instruction;
  }
  req.context = std::move(context);

  // Named values only in co_await expressions: GCC 12 destroys their temporaries twice.
  QCoro::Task<LLMCorrectionOutcome> call = client->correct(std::move(req), QStringLiteral("LLM correction"));
  const LLMCorrectionOutcome outcome = co_await call;

  if (const auto* corrected = std::get_if<LLMCorrectionOutcome::Corrected>(&outcome.value)) {
    if (trimmedWhitespace(corrected->text).isEmpty()) {
      // Never erase a dictation; a blank answer is neither a success nor a failure.
      clearStatus();
      co_return Outcome{text, {}};
    }
    {
      // The lock covers just the counter, so it is not held while postStatus runs.
      std::lock_guard lock(streak->mutex);
      streak->failures = 0;
    }
    clearStatus();
    co_return Outcome{corrected->text,
                      LLMCorrectionStats{scalarCountIgnoringTrailingNewlines(text),
                                         scalarCountIgnoringTrailingNewlines(corrected->text),
                                         corrected->processingTimeMs.value_or(0)}};
  }
  // Outcomes other than these two fall through to the same unchanged text but leave the streak as
  // it is.
  if (std::holds_alternative<LLMCorrectionOutcome::Declined>(outcome.value) ||
      std::holds_alternative<LLMCorrectionOutcome::Unavailable>(outcome.value)) {
    int failures = 0;
    {
      std::lock_guard lock(streak->mutex);
      failures = ++streak->failures;
    }
    // Tests for equality so the pause is logged as the streak reaches 2; an overlapping run that
    // raises it to 3 adds no second notice.
    if (failures == kPauseAfterFailures) {
      logger.notice("LLM correction paused after %{public}ld consecutive failures", {static_cast<long>(failures)});
    }
  }
  clearStatus();
  co_return Outcome{text, {}};
}

}  // namespace sorvane
