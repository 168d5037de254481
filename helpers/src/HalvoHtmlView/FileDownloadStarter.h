#pragma once
// The download that a page's download button starts: the download library's facade with its progress window, which
// saves, unpacks and opens the file and reports one result code on the main thread (0 success, 1 failure,
// 2 cancelled).

#include <QString>

#include <functional>
#include <memory>

namespace halvo {

class RunningDownload {
 public:
  virtual ~RunningDownload() = default;
};

class FileDownloadStarter {
 public:
  virtual ~FileDownloadStarter() = default;

  // Starts the download; `finished` is called once, on the main thread, while the returned object lives.
  virtual std::unique_ptr<RunningDownload> start(const QString& url, const QString& windowTitle,
                                                 const QString& windowMessage, std::function<void(int)> finished) = 0;
};

}  // namespace halvo
