#pragma once
// The selected text of the focused element in the application in front, read through the accessibility bus for
// select-to-edit. readSelection() waits at most 0.2 s; a read that takes longer goes on alone and the reads asked
// for meanwhile are skipped, so at most one read per reader is ever under way. The readers share the bus's one
// thread: a read asked for while the other reader's read holds it is skipped too, never queued behind it.
//
// With this application in front, the selection override stands in for the bus (the tutorial's editing step
// installs it to "read" a selection in its own window).
//
// Thread-safety: readSelection() and the override on the main thread; the bus reads run on the bus's thread.

#include "src/delivery/InFlightFlag.h"

#include "platform/AccessibilityBus.h"
#include "platform/Logger.h"
#include "platform/PermissionProbe.h"
#include "platform/Workspace.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sorvane::delivery {

class SelectionReader {
 public:
  static constexpr std::chrono::milliseconds waitLimit{200};
  // Selections this long or longer are not read at all.
  static constexpr int64_t unreadSelectionLength = 15001;

  struct Platform {
    platform::Workspace& workspace;
    platform::PermissionProbe& probe;
    platform::AccessibilityBus& bus;  // outlives every read posted to it
  };

  explicit SelectionReader(Platform platform,
                           platform::Logger logger = platform::Logger(QStringLiteral("SelectionReader")));

  // The selection, unchanged; none when nothing but blanks is selected, the selection is too long or lies in a
  // password field, reading is not allowed, another read is under way, or no answer came in time.
  std::optional<QString> readSelection();

  // Process-wide; set, cleared and called on the main thread.
  using Override = std::function<std::optional<QString>()>;
  static void setSelectionOverride(Override selectionOverride);

  // On the bus's thread: the selection of the focused element of `pid`.
  static std::optional<QString> focusedSelectedText(platform::AccessibilityBus& bus, int64_t pid);

 private:
  Platform platform_;
  platform::Logger logger_;
  std::shared_ptr<InFlightFlag> inFlight_ = std::make_shared<InFlightFlag>();
};

}  // namespace sorvane::delivery
