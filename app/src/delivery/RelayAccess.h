#pragma once
// What the OCR request needs of the relay: where it is, its request for a path (headers naming the client and
// bearing the ticket, and what every relay call does: no redirect followed, no cache or cookies, the relay's
// certificate trust), and the relay ticket with its invalidation after a refusal as unauthorised. The online
// services provide it.
//
// Thread-safety: main thread.

#include "common/Expected.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>

namespace sorvane::delivery {

class RelayAccess {
 public:
  virtual ~RelayAccess() = default;

  virtual QUrl baseUrl() const = 0;
  // The POST to `path` with a `contentType` body, bearing `ticket`; Qt's idle time-out `timeout`.
  virtual QNetworkRequest request(const QString& path, const QByteArray& contentType, const QString& ticket,
                                  std::chrono::milliseconds timeout) const = 0;
  // The current ticket, put after "Bearer " in "Authorization"; the error's text is logged.
  virtual QCoro::Task<quillon::Expected<QString, QString>> ticket() = 0;
  // Forgets the cached ticket, so that the next ticket() fetches a new one.
  virtual void invalidateTicket() = 0;
};

}  // namespace sorvane::delivery
