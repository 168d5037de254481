#pragma once
// What a dictation uses of the clipboard service to put recognised text into the application in front: a paste
// through the clipboard, or synthetic typing. Deliveries are queued in order by the service; both calls return at
// once. Main thread.

#include "src/core/DictationStages.h"

#include <QString>

#include <functional>
#include <optional>

namespace sorvane {

class TextDelivery {
 public:
  virtual ~TextDelivery() = default;
  // With a dictation's `stages`, the delivery marks the chord or the last typed chunk sent in them and logs them.
  virtual void copyAndPaste(const QString& text, std::optional<DictationStages> stages) = 0;
  virtual void typeText(const QString& text, std::optional<DictationStages> stages) = 0;
  // A delivery will be asked for in a moment: what it reads of the window in front before it goes in (the text
  // before the caret) may be read now, so that the delivery need not wait for it then.
  virtual void readCaretAhead() {}

  // Called (on the main thread) when a delivery stopped because its target window lost the focus; the text it did
  // not deliver is on the clipboard.
  std::function<void()> onDeliveryStopped;
};

}  // namespace sorvane
