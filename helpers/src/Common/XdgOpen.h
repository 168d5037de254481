#pragma once
// Hands an address or a file to the desktop's opener (`xdg-open`, so mimeapps.list decides the application): started
// detached, without a shell, the argument as one word. The suite's one way of opening something for the user.

#include "Common/HalvoError.h"

#include <QString>

namespace halvo {

// The opener's pid; an error when it cannot be started.
HalvoExpected<qint64> xdgOpen(const QString& argument);

}  // namespace halvo
