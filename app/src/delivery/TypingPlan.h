#pragma once
// How a text becomes typed chunks: which characters may become key presses, and where the chunks end.
//
// The text may come from the online relay, so only printable characters, line feeds and tabs are typed; control
// and format-breaking code units (C0/C1 controls other than LF and TAB, lone surrogates, non-characters) are
// dropped. Chunks hold at most `kChunkUnits` UTF-16 code units and never end between the two units of a
// surrogate pair: such a pair goes whole into the next chunk.
//
// Thread-safety: pure functions; any thread.

#include <QString>

#include <vector>

namespace sorvane::delivery {

struct TypingChunk {
  QString text;
  qsizetype offset = 0;  // of its first unit in the filtered text
};

class TypingPlan {
 public:
  static constexpr qsizetype kChunkUnits = 20;

  // `text` without the code units that must not become key presses.
  static QString typeable(const QString& text);

  // `text` (already filtered) cut into chunks of at most kChunkUnits units.
  static std::vector<TypingChunk> chunks(const QString& text);
};

}  // namespace sorvane::delivery
