/*
 * Passes an address to the desktop's URL handler, leaving out the empty text.
 */
#include "HalvoView/HalvoViewCommon.h"

#include <QDesktopServices>
#include <QUrl>

namespace halvo {

void HalvoViewCommon::showBrowser(const QString& address) {
  if (address.isEmpty()) return;
  QDesktopServices::openUrl(QUrl(address));
}

}  // namespace halvo
