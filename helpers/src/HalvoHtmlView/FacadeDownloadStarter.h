#pragma once
// Downloads through the download library's facade (HalvoFileDownload) and its progress window.

#include "HalvoHtmlView/FileDownloadStarter.h"

namespace halvo {

class FacadeDownloadStarter final : public FileDownloadStarter {
 public:
  std::unique_ptr<RunningDownload> start(const QString& url, const QString& windowTitle, const QString& windowMessage,
                                         std::function<void(int)> finished) override;
};

}  // namespace halvo
