#pragma once
// What the application delegate uses of the clipboard service outside a dictation: copying a text to the
// clipboard (the history panel's copy button). Main thread.

#include <QString>

namespace sorvane {

class ClipboardCopying {
 public:
  virtual ~ClipboardCopying() = default;
  virtual void copy(const QString& text) = 0;
};

}  // namespace sorvane
