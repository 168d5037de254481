#pragma once

#include "HalvoDownload/HalvoDownloadExport.h"

#include <cstdint>

namespace halvo {

// Told once, on the main thread, how a HalvoFileDownload ended.
class HALVODOWNLOAD_EXPORT HalvoFileDownloadDelegate {
 public:
  static constexpr int32_t kSucceeded = 0;  // saved, unpacked where the extension asks for it, opening step run
  static constexpr int32_t kFailed = 1;     // no save location, download failed, or unpacking failed
  static constexpr int32_t kCancelled = 2;  // the user pressed Cancel in the progress window

  virtual ~HalvoFileDownloadDelegate() = default;
  virtual void didFinishFileDownload(int32_t resultCode) = 0;
};

}  // namespace halvo
