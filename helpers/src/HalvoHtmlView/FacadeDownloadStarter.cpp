/*
 * Wraps one facade download in an object whose lifetime is the download's: the caller keeps the
 * returned object, and the result comes back through it as a single call of the callback.
 */
#include "HalvoHtmlView/FacadeDownloadStarter.h"

#include "HalvoDownload/HalvoFileDownload.h"
#include "HalvoDownload/HalvoFileDownloadDelegate.h"

#include <QObject>

namespace halvo {
namespace {

// Holds the facade for the time of one download and passes its result on. A QObject, so the facade holds it weakly.
class FacadeDownload final : public QObject, public RunningDownload, public HalvoFileDownloadDelegate {
 public:
  FacadeDownload(const QString& url, const QString& windowTitle, const QString& windowMessage,
                 std::function<void(int)> finished)
      : finished_(std::move(finished)),
        fileDownload_(std::make_unique<HalvoFileDownload>(url, QString(), windowTitle, windowMessage, this)) {}

  // Kept apart from the constructor, which already hands out `this` as the delegate, so that no
  // result can arrive at a half-built object.
  void start() { fileDownload_->startDownload(); }

  void didFinishFileDownload(int32_t resultCode) override {
    if (finished_) finished_(resultCode);
  }

 private:
  std::function<void(int)> finished_;
  // Declared after finished_ and therefore destroyed before it, so the callback still exists while
  // the facade is torn down.
  std::unique_ptr<HalvoFileDownload> fileDownload_;
};

}  // namespace

std::unique_ptr<RunningDownload> FacadeDownloadStarter::start(const QString& url, const QString& windowTitle,
                                                              const QString& windowMessage,
                                                              std::function<void(int)> finished) {
  auto download = std::make_unique<FacadeDownload>(url, windowTitle, windowMessage, std::move(finished));
  download->start();
  return download;
}

}  // namespace halvo
