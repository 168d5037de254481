#pragma once
// A correction client with scripted outcomes: each request takes the next outcome (Unavailable when the script
// has run out). A request can be held until the test releases it, to put work in flight at a chosen moment.
// Main thread only.

#include "src/online/LLMCorrectionService.h"

#include <QList>

#include "TestGate.h"

#include <deque>

namespace sorvane::test {

class FakeLLMCorrectionService final : public LLMCorrectionService {
 public:
  void script(LLMCorrectionOutcome outcome) { outcomes_.push_back(std::move(outcome)); }
  void scriptCorrected(QString text, std::optional<uint32_t> ms = std::nullopt) {
    script({LLMCorrectionOutcome::Corrected{std::move(text), ms}});
  }
  // While held, requests wait until release().
  void hold() { gate_.hold(); }
  void release() { gate_.release(); }

  const QList<CorrectRequest>& requests() const { return requests_; }
  int inFlight() const { return inFlight_; }

  QCoro::Task<LLMCorrectionOutcome> correct(CorrectRequest request, QString label, std::stop_token = {}) override {
    requests_ << request;
    labels_ << label;
    LLMCorrectionOutcome outcome{LLMCorrectionOutcome::Unavailable{}};
    if (!outcomes_.empty()) {
      outcome = std::move(outcomes_.front());
      outcomes_.pop_front();
    }
    ++inFlight_;
    if (gate_.isHeld()) {
      TestGate::Awaiter wait = gate_.wait();
      co_await wait;
    }
    --inFlight_;
    co_return outcome;
  }

  const QStringList& labels() const { return labels_; }

  // Select edits are not scripted here: unavailable.
  QCoro::Task<SelectEditOutcome> selectEdit(SelectEditRequest, QString label, std::stop_token = {}) override {
    labels_ << label;
    co_return SelectEditOutcome{llm::Unavailable{}};
  }

 private:
  std::deque<LLMCorrectionOutcome> outcomes_;
  QList<CorrectRequest> requests_;
  QStringList labels_;
  TestGate gate_;
  int inFlight_ = 0;
};

}  // namespace sorvane::test
