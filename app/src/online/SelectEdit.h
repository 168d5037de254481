#pragma once
// The relay's select-edit call: a selection and a spoken instruction in, the rewritten text out.

#include <QString>

#include <cstdint>
#include <optional>

namespace sorvane {

struct SelectEditRequest {
  QString rawText;      // the selection
  QString mode;         // "ptt" or "handsfree"
  QString task = QStringLiteral("selectEdit");
  QString instruction;  // the recognised text
  bool operator==(const SelectEditRequest&) const = default;
};

// Every member optional: any JSON object is an answer.
struct SelectEditResponse {
  std::optional<QString> correctedText;
  std::optional<bool> interpreted;
  std::optional<uint32_t> processingTimeMs;
  bool operator==(const SelectEditResponse&) const = default;
};

}  // namespace sorvane
