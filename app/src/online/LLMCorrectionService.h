#pragma once
// The language-model client of the online relay, as the voice input pipeline and select-to-edit use it: one request
// per dictated text (correct) or per spoken edit of a selection (selectEdit), each answered with one of four
// outcomes. The relay client itself (ticket, transport, reply decoding, logging of refusals) implements this
// interface; an edition without the relay has UnavailableLLMCorrectionService.
//
// Cancelling: a caller may hand in a stop token; a stop requested while the call runs ends it as `cancelled`.
//
// Thread-safety: both calls are called and awaited on the main thread; stops are requested there too.

#include "src/core/Types.h"
#include "src/online/SelectEdit.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <stop_token>
#include <variant>

namespace sorvane {

struct CorrectRequest {
  QString rawText;
  QString mode;  // "ptt" or "handsfree"
  // What the voice pipeline names the step; the relay client sends its own task name for a correction.
  QString task = QStringLiteral("selfCorrect");
  std::optional<QString> customInstruction;
  std::optional<DeepContextData> context;
  bool operator==(const CorrectRequest&) const = default;
};

// A decoded correction answer.
struct CorrectResponse {
  QString text;
  std::optional<uint32_t> processingTimeMs;
  bool operator==(const CorrectResponse&) const = default;
};

namespace llm {
struct Declined {  // the relay answered with a status outside 200...299, or not in HTTP
  bool operator==(const Declined&) const = default;
};
struct Unavailable {  // no ticket, no body, a transport failure or an undecodable 2xx reply
  bool operator==(const Unavailable&) const = default;
};
struct Cancelled {  // the caller cancelled the request
  bool operator==(const Cancelled&) const = default;
};
}  // namespace llm

// The outcome of one call over its decoded answer.
template <class Response>
struct LLMOutcome {
  using Corrected = Response;
  using Declined = llm::Declined;
  using Unavailable = llm::Unavailable;
  using Cancelled = llm::Cancelled;
  std::variant<Corrected, Declined, Unavailable, Cancelled> value;
  bool operator==(const LLMOutcome&) const = default;
};

using LLMCorrectionOutcome = LLMOutcome<CorrectResponse>;
using SelectEditOutcome = LLMOutcome<SelectEditResponse>;

class LLMCorrectionService {
 public:
  virtual ~LLMCorrectionService() = default;
  // Never fail: every failure is one of the outcomes. `label` starts the client's own log lines.
  virtual QCoro::Task<LLMCorrectionOutcome> correct(CorrectRequest request, QString label,
                                                    std::stop_token cancel = {}) = 0;
  virtual QCoro::Task<SelectEditOutcome> selectEdit(SelectEditRequest request, QString label,
                                                    std::stop_token cancel = {}) = 0;
};

// The client of an edition without the relay: every request is unavailable.
class UnavailableLLMCorrectionService final : public LLMCorrectionService {
 public:
  QCoro::Task<LLMCorrectionOutcome> correct(CorrectRequest, QString, std::stop_token = {}) override {
    co_return LLMCorrectionOutcome{llm::Unavailable{}};
  }
  QCoro::Task<SelectEditOutcome> selectEdit(SelectEditRequest, QString, std::stop_token = {}) override {
    co_return SelectEditOutcome{llm::Unavailable{}};
  }
};

}  // namespace sorvane
