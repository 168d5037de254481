#pragma once
// The text-correction client of the online relay, as the voice input pipeline uses it: one request per dictated
// text, answered with one of four outcomes. The relay client itself (ticket, transport, reply decoding, logging of
// refusals) implements this interface; until it exists, UnavailableLLMCorrectionService stands in.
//
// Thread-safety: correct() is called and awaited on the main thread.

#include "src/core/Types.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>
#include <variant>

namespace sorvane {

struct CorrectRequest {
  QString rawText;
  QString mode;  // "ptt" or "handsfree"
  QString task = QStringLiteral("selfCorrect");
  std::optional<QString> customInstruction;
  std::optional<DeepContextData> context;
  bool operator==(const CorrectRequest&) const = default;
};

struct LLMCorrectionOutcome {
  struct Corrected {
    QString text;
    std::optional<uint32_t> processingTimeMs;
    bool operator==(const Corrected&) const = default;
  };
  struct Declined {  // the relay answered with a status outside 200...299
    bool operator==(const Declined&) const = default;
  };
  struct Unavailable {  // no ticket, transport failure or an undecodable reply
    bool operator==(const Unavailable&) const = default;
  };
  struct Cancelled {  // the request was cancelled
    bool operator==(const Cancelled&) const = default;
  };
  std::variant<Corrected, Declined, Unavailable, Cancelled> value;
  bool operator==(const LLMCorrectionOutcome&) const = default;
};

class LLMCorrectionService {
 public:
  virtual ~LLMCorrectionService() = default;
  // Never fails: every failure is one of the outcomes. `label` starts the client's own log lines.
  virtual QCoro::Task<LLMCorrectionOutcome> correct(CorrectRequest request, QString label) = 0;
};

// The client of an edition without the relay: every request is unavailable.
class UnavailableLLMCorrectionService final : public LLMCorrectionService {
 public:
  QCoro::Task<LLMCorrectionOutcome> correct(CorrectRequest, QString) override {
    co_return LLMCorrectionOutcome{LLMCorrectionOutcome::Unavailable{}};
  }
};

}  // namespace sorvane
