#pragma once
// The speech engines of the voice input service: the local engine, which can transcribe a whole buffer, and the
// online engine when this edition has one, with the rule that picks between them for a dictation.
//
// Thread-safety: a plain value, built once and never changed; resolve() is pure.

#include "src/engine/SpeechEngine.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace sorvane {

// Why the online engine is not used although it was wanted.
inline const QString kNoOnlineEngineInThisEdition = QStringLiteral("no_online_engine_in_this_edition");
inline const QString kRelayUnusable = QStringLiteral("relay_unusable");

struct EngineChoice {
  bool useOnline = false;
  std::optional<QString> reason;  // set only when the online engine was wanted and cannot be used
  bool operator==(const EngineChoice&) const = default;
};

struct SpeechEngineSet {
  std::shared_ptr<engine::BufferedTranscribing> local;
  std::shared_ptr<engine::SpeechEngine> online;  // none in an edition without the relay

  // The local engine first, then the online engine when present.
  QList<std::shared_ptr<engine::SpeechEngine>> allEngines() const {
    QList<std::shared_ptr<engine::SpeechEngine>> all{local};
    if (online) all << online;
    return all;
  }

  // Online only when it is wanted, present and a device user hash is cached.
  static EngineChoice resolve(bool selected, bool hasOnlineEngine, bool hasUserHash) {
    if (!selected) return {false, std::nullopt};
    if (!hasOnlineEngine) return {false, kNoOnlineEngineInThisEdition};
    if (!hasUserHash) return {false, kRelayUnusable};
    return {true, std::nullopt};
  }
};

}  // namespace sorvane
