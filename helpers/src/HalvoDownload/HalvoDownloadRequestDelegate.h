#pragma once

#include "HalvoDownload/HalvoDownloadExport.h"

#include <cstdint>

namespace halvo {

// Told once, on the request's thread, how a HalvoDownloadRequest ended.
class HALVODOWNLOAD_EXPORT HalvoDownloadRequestDelegate {
 public:
  static constexpr uint16_t kSucceeded = 0;
  static constexpr uint16_t kFailed = 1;
  static constexpr uint16_t kCancelled = 2;

  virtual ~HalvoDownloadRequestDelegate() = default;
  virtual void didFinishDownload(uint16_t resultCode) = 0;
};

}  // namespace halvo
