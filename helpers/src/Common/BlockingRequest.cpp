#include "Common/BlockingRequest.h"

#include "Common/ExtraCertificates.h"

#include "HalvoLog/HalvoLog.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSemaphore>
#include <QThread>
#include <QTimer>

#include <memory>

namespace halvo {
namespace {

// What the transfer reports and the caller reads; shared because the transfer may outlive the caller's wait.
struct Exchange {
  QMutex mutex;
  std::optional<ServerResponse> response;
  std::optional<HalvoError> error;
  QSemaphore done;
};

// The thread whose event loop runs every transfer; `context` lives there.
QObject* networkContext() {
  static QObject* const context = [] {
    auto* thread = new QThread;  // never destroyed: transfers may still run while the process exits
    thread->setObjectName(QStringLiteral("HalvoNetwork"));
    auto* object = new QObject;
    object->moveToThread(thread);
    thread->start();
    return object;
  }();
  return context;
}

QNetworkRequest makeRequest(const ServerRequest& in) {
  QNetworkRequest request(in.url);
  request.setTransferTimeout(BlockingRequest::kTransferTimeoutMs);
  for (const auto& [name, value] : in.headers) request.setRawHeader(name, value);
  ExtraCertificates::apply(request);
  return request;
}

void startTransfer(const ServerRequest& in, const std::shared_ptr<Exchange>& exchange) {
  auto* manager = new QNetworkAccessManager;
  QNetworkReply* reply = manager->sendCustomRequest(makeRequest(in), in.method, in.body);
  auto* deadline = new QTimer(reply);
  deadline->setSingleShot(true);
  QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
  deadline->start(BlockingRequest::kTotalTimeoutMs);
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, manager, exchange] {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt reports an HTTP error status as an error too (codes from 201); codes below 200 are transport and proxy
    // failures, which lose the answer even when a status line had arrived.
    const bool transportFailure = reply->error() != QNetworkReply::NoError && reply->error() < 200;
    {
      QMutexLocker lock(&exchange->mutex);
      if (status.isValid() && !transportFailure) {
        ServerResponse response;
        response.statusCode = status.toInt();
        response.url = reply->url();
        response.headers = reply->rawHeaderPairs();
        response.body = reply->readAll();
        exchange->response = std::move(response);
      } else {
        exchange->error = HalvoError::initErrorProc(HalvoError::kNetworkDomain, reply->error(), reply->errorString());
      }
    }
    HLogSystem("End Server Request");
    exchange->done.release();
    reply->deleteLater();
    manager->deleteLater();
  });
}

}  // namespace

HalvoExpected<std::optional<ServerResponse>> BlockingRequest::send(const ServerRequest& request) {
  auto exchange = std::make_shared<Exchange>();
  HLogSystem("Start Server Request");
  QMetaObject::invokeMethod(networkContext(), [request, exchange] { startTransfer(request, exchange); },
                            Qt::QueuedConnection);
  HLogSystem("Start wait semaphore");
  const bool completed = exchange->done.tryAcquire(1, kWaitMs);
  HLogSystem("End wait semaphore");
  if (!completed) return std::optional<ServerResponse>();
  QMutexLocker lock(&exchange->mutex);
  if (exchange->error) return fail(*exchange->error);
  return exchange->response;
}

}  // namespace halvo
