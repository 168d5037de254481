#pragma once
// The two named bundles of the five settings that decide how much work goes into a transcript. The operations
// that store, select and apply them belong to AppSettings.

#include "src/core/Types.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace sorvane {

enum class TranscriptionPresetKind { speed, quality };
QString rawValue(TranscriptionPresetKind kind);

// JSON with the field names as keys. Encoding writes all five; decoding accepts any of them missing (false,
// empty list, empty text) but fails on a present key of the wrong type.
struct TranscriptionPreset {
  bool glossaryEnabled = false;
  QList<GlossaryEntry> glossaryEntries;
  bool llmCorrectionEnabled = false;
  bool deepContextEnabled = false;
  QString customInstruction;

  // speed: all off, empty glossary and instruction. quality: glossary, LLM correction and deep context on.
  static TranscriptionPreset builtIn(TranscriptionPresetKind kind);

  QJsonObject toJson() const;
  QByteArray toJsonBytes() const;
  static std::optional<TranscriptionPreset> fromJson(const QJsonValue& json);
  static std::optional<TranscriptionPreset> fromJsonBytes(const QByteArray& json);
  bool operator==(const TranscriptionPreset&) const = default;
};

}  // namespace sorvane
