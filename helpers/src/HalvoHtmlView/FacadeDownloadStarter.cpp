#include "HalvoHtmlView/FacadeDownloadStarter.h"

#include <QTimer>

namespace halvo {

// Until the download library is linked, every download fails.
std::unique_ptr<RunningDownload> FacadeDownloadStarter::start(const QString&, const QString&, const QString&,
                                                              std::function<void(int)> finished) {
  QTimer::singleShot(0, [finished = std::move(finished)] { finished(1); });
  return std::make_unique<RunningDownload>();
}

}  // namespace halvo
