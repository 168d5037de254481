/*
 * Builds the two built-in presets and converts presets to and from JSON. Encoding turns the fields
 * into an object and then into compact bytes; decoding parses the bytes and hands the object to
 * fromJson(), which checks each member's type while it fills a fresh preset. A failure at either
 * stage gives no value, so a caller never receives a half-filled preset.
 */
#include "src/core/TranscriptionPreset.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace sorvane {

QString rawValue(TranscriptionPresetKind kind) {
  return kind == TranscriptionPresetKind::quality ? QStringLiteral("quality") : QStringLiteral("speed");
}

TranscriptionPreset TranscriptionPreset::builtIn(TranscriptionPresetKind kind) {
  // The member defaults already are the speed preset, so only quality has anything to switch on.
  TranscriptionPreset p;
  if (kind == TranscriptionPresetKind::quality) {
    p.glossaryEnabled = true;
    p.llmCorrectionEnabled = true;
    p.deepContextEnabled = true;
  }
  return p;
}

QJsonObject TranscriptionPreset::toJson() const {
  QJsonArray glossary;
  for (const GlossaryEntry& e : glossaryEntries) glossary.append(e.toJson());
  return {{"glossaryEnabled", glossaryEnabled},
          {"glossaryEntries", glossary},
          {"llmCorrectionEnabled", llmCorrectionEnabled},
          {"deepContextEnabled", deepContextEnabled},
          {"customInstruction", customInstruction}};
}

QByteArray TranscriptionPreset::toJsonBytes() const {
  return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<TranscriptionPreset> TranscriptionPreset::fromJson(const QJsonValue& json) {
  if (!json.isObject()) return std::nullopt;
  const QJsonObject o = json.toObject();
  TranscriptionPreset p;
  const auto readBool = [&](const char* key, bool& out) {
    const QJsonValue v = o.value(QLatin1String(key));
    // An absent key counts as success and leaves the default in place. A JSON null is not
    // undefined, so it goes on to fail the bool test.
    if (v.isUndefined()) return true;
    if (!v.isBool()) return false;
    out = v.toBool();
    return true;
  };
  if (!readBool("glossaryEnabled", p.glossaryEnabled) || !readBool("llmCorrectionEnabled", p.llmCorrectionEnabled) ||
      !readBool("deepContextEnabled", p.deepContextEnabled)) {
    return std::nullopt;
  }
  const QJsonValue glossary = o.value(QLatin1String("glossaryEntries"));
  if (!glossary.isUndefined()) {
    if (!glossary.isArray()) return std::nullopt;
    for (const QJsonValue& item : glossary.toArray()) {
      auto entry = GlossaryEntry::fromJson(item);
      // One bad entry rejects the whole preset rather than being dropped from the list.
      if (!entry) return std::nullopt;
      p.glossaryEntries.append(std::move(*entry));
    }
  }
  const QJsonValue instruction = o.value(QLatin1String("customInstruction"));
  if (!instruction.isUndefined()) {
    if (!instruction.isString()) return std::nullopt;
    p.customInstruction = instruction.toString();
  }
  return p;
}

std::optional<TranscriptionPreset> TranscriptionPreset::fromJsonBytes(const QByteArray& json) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  // Well-formed JSON with another root, such as [], is refused as well.
  if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
  return fromJson(doc.object());
}

}  // namespace sorvane
