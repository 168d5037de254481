#pragma once
// The selected text of the application in front, as select-to-edit arms itself with it. Waits at most 0.2 s;
// no value when nothing (or only blanks) is selected, when the selection is too long, when it lies in a password
// field, or when it cannot be read in time. Main thread.

#include <QString>

#include <optional>

namespace sorvane {

class SelectionReading {
 public:
  virtual ~SelectionReading() = default;
  virtual std::optional<QString> readSelection() = 0;
};

}  // namespace sorvane
