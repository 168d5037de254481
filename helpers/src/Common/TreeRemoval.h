#pragma once
// Removing a file or a whole folder tree without following links: a link is removed itself, never what it points
// at, and a folder's contents are walked through descriptors opened with O_NOFOLLOW.

#include "Common/HalvoError.h"

#include <QString>

namespace halvo {

class TreeRemoval {
 public:
  // Removes `name` inside `folder` and, for a folder, everything in it. A missing name is no error.
  static HalvoExpected<void> remove(const QString& folder, const QString& name);
};

}  // namespace halvo
