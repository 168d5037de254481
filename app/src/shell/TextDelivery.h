#pragma once
// What a dictation uses of the clipboard service to put recognised text into the application in front: a paste
// through the clipboard, or synthetic typing. Deliveries are queued in order by the service; both calls return at
// once. Main thread.

#include <QString>

namespace sorvane {

class TextDelivery {
 public:
  virtual ~TextDelivery() = default;
  virtual void copyAndPaste(const QString& text) = 0;
  virtual void typeText(const QString& text) = 0;
};

}  // namespace sorvane
