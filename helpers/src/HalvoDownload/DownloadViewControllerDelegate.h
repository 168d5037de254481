#pragma once

#include "HalvoDownload/HalvoDownloadExport.h"

namespace halvo {

// Told when the progress window's Cancel button is pressed.
class HALVODOWNLOAD_EXPORT DownloadViewControllerDelegate {
 public:
  virtual ~DownloadViewControllerDelegate() = default;
  virtual void onClickCancelButton() = 0;
};

}  // namespace halvo
