#pragma once
// Up to 500 Unicode scalars before the caret of the focused element in another application, read through the
// accessibility bus as context for the LLM correction. Password fields give nothing. One read at a time: a call
// while a read is under way, or while the selection reader's read holds the bus, gives none at once.
//
// Thread-safety: textBeforeCursor() on the main thread (it resumes there); the bus reads run on the bus's thread.

#include "src/delivery/InFlightFlag.h"

#include "platform/AccessibilityBus.h"
#include "platform/Logger.h"
#include "platform/PermissionProbe.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace sorvane::delivery {

class CursorContextReader {
 public:
  static constexpr int64_t contextLength = 500;
  // Bounds every call to the application for one read.
  static constexpr std::chrono::milliseconds messagingTimeout{300};
  // The whole text is read instead of a range only up to this many characters.
  static constexpr int64_t wholeTextLimit = 100000;

  struct Platform {
    platform::PermissionProbe& probe;
    platform::AccessibilityBus& bus;  // outlives every read posted to it
  };

  explicit CursorContextReader(Platform platform,
                               platform::Logger logger = platform::Logger(QStringLiteral("CursorContextReader")));

  // The last 500 scalars before the caret in the application of `pid`; none without a pid, without permission,
  // while another read runs, or when there is no such text.
  QCoro::Task<std::optional<QString>> textBeforeCursor(std::optional<int64_t> pid);

  // On the bus's thread: the text before the caret of the focused element of `pid`, not yet cut to length.
  static std::optional<QString> readTextBeforeCursor(platform::AccessibilityBus& bus, int64_t pid);

 private:
  Platform platform_;
  platform::Logger logger_;
  std::shared_ptr<InFlightFlag> inFlight_ = std::make_shared<InFlightFlag>();
};

}  // namespace sorvane::delivery
