#include "src/delivery/TypingRun.h"

namespace sorvane::delivery {

TypingOutcome TypingRun::run(platform::KeySender& keys, const std::vector<TypingChunk>& chunks, const Pause& pause,
                             const std::function<bool()>& stop) {
  TypingOutcome outcome;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    const TypingChunk& chunk = chunks[i];
    if (stop && stop()) {
      outcome.stopped = true;
      for (std::size_t j = i; j < chunks.size(); ++j)
        outcome.lost.push_back({chunks[j].offset, chunks[j].text.size(), QStringLiteral("delivery stopped")});
      break;
    }
    if (auto sent = keys.typeChunk(chunk.text); !sent) {
      if (sent.error().targetChanged) {
        outcome.targetChangedAt = chunk.offset;
        break;
      }
      outcome.lost.push_back({chunk.offset, chunk.text.size(), sent.error().message});
      continue;
    }
    if (i + 1 < chunks.size()) pause(kChunkPause);
  }
  return outcome;
}

}  // namespace sorvane::delivery
