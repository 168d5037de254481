#pragma once
// Types planned chunks through a KeySender at the delivery pace: one chunk, then a pause before the next. A chunk
// that fails is recorded and typing goes on with the next one, without the pause; when the target window has lost
// the focus, typing stops there.
//
// Thread-safety: runs on the caller's thread (the delivery worker); `pause` and `stop` are called there too.

#include "src/delivery/TypingPlan.h"

#include "platform/KeySender.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace sorvane::delivery {

struct LostChunk {
  qsizetype offset = 0;  // first unit in the typed (filtered) text
  qsizetype length = 0;  // units
  QString reason;
};

struct TypingOutcome {
  std::vector<LostChunk> lost;
  bool stopped = false;  // the owner went away before every chunk was tried (the rest is in `lost`)
  // The target window lost the focus: typing stopped at this unit of the typed text, none of the rest was typed.
  std::optional<qsizetype> targetChangedAt;
};

class TypingRun {
 public:
  static constexpr std::chrono::milliseconds kChunkPause{5};

  using Pause = std::function<void(std::chrono::milliseconds)>;

  static TypingOutcome run(platform::KeySender& keys, const std::vector<TypingChunk>& chunks, const Pause& pause,
                           const std::function<bool()>& stop);
};

}  // namespace sorvane::delivery
