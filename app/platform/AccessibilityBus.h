#pragma once
// Reading other applications' text through the desktop's accessibility interface.
//
// All reads happen on the bus's own thread: post() a job, and inside it look up the focused element of an
// application and read from it. Elements are used and dropped inside the job that got them.
//
//   bus.post([&bus, pid] {
//     std::unique_ptr<AccessibleElement> focused = bus.focusedElement(pid, std::chrono::milliseconds(300));
//     if (focused && !focused->isPasswordField()) ... focused->selectedTextRange() ...
//   });
//
// Offsets and lengths count Unicode scalars, whatever unit the application's toolkit counts in.
//
// Thread-safety: post() from any thread; everything else only inside a posted job.

#include "common/Expected.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace sorvane::platform {

// A range of text in Unicode scalars.
struct TextRange {
  int64_t start = 0;
  int64_t length = 0;
  bool operator==(const TextRange&) const = default;
};

enum class AccessibilityFailure {
  unsupported,  // the element does not offer this read
  failed,       // the application did not answer, answered with an error, or went away
};

class AccessibleElement {
 public:
  virtual ~AccessibleElement() = default;

  // The element is a password field (its role says so).
  virtual bool isPasswordField() = 0;
  // The first selection, or the caret as an empty range when nothing is selected; none when the element has no
  // text or cannot say.
  virtual std::optional<TextRange> selectedTextRange() = 0;
  // The text of the first selection; none when nothing is selected or it cannot be read.
  virtual std::optional<QString> selectedText() = 0;
  // The text of `range`.
  virtual quillon::Expected<QString, AccessibilityFailure> text(TextRange range) = 0;
  // The number of characters of the element's whole text, and that text.
  virtual std::optional<int64_t> characterCount() = 0;
  virtual std::optional<QString> wholeText() = 0;
};

class AccessibilityBus {
 public:
  virtual ~AccessibilityBus() = default;

  // Runs `job` on the bus's thread after every job posted before it.
  virtual void post(std::function<void()> job) = 0;

  // One read at a time across readers, so that no reader's read waits on the bus's thread behind another's
  // (libatspi takes one main context per process: every read shares that thread). A reader takes the slot before
  // it posts its read (false: another reader's read holds it) and the read gives it back as it ends, before its
  // result is handed on. Any thread.
  bool tryTakeReadSlot() { return !readSlotTaken_.exchange(true); }
  void releaseReadSlot() { readSlotTaken_.store(false); }

  // The element that has the keyboard focus in the application of `pid`; none when it has none or cannot be
  // reached. `timeout` bounds each call to the application made for this element and through it; none leaves
  // the bus's default. Only inside a job.
  virtual std::unique_ptr<AccessibleElement> focusedElement(int64_t pid,
                                                            std::optional<std::chrono::milliseconds> timeout) = 0;

 private:
  std::atomic<bool> readSlotTaken_{false};
};

}  // namespace sorvane::platform
