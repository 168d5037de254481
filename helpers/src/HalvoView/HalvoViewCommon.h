#pragma once

#include <QString>

namespace halvo {

class HalvoViewCommon {
 public:
  // Opens the address in the user's default browser; an empty address does nothing.
  static void showBrowser(const QString& address);
};

}  // namespace halvo
