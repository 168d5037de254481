#pragma once
// What the OCR request needs of the relay: where it is, who the client is, and the relay ticket with its
// invalidation after a refusal as unauthorised. The online services provide it.
//
// Thread-safety: main thread.

#include "common/Expected.h"

#include <qcoro/qcorotask.h>

#include <QString>
#include <QUrl>

namespace sorvane::delivery {

class RelayAccess {
 public:
  virtual ~RelayAccess() = default;

  virtual QUrl baseUrl() const = 0;
  virtual QString clientId() const = 0;
  virtual QString clientVersion() const = 0;
  // The current ticket, put after "Bearer " in "Authorization"; the error's text is logged.
  virtual QCoro::Task<quillon::Expected<QString, QString>> ticket() = 0;
  // Forgets the cached ticket, so that the next ticket() fetches a new one.
  virtual void invalidateTicket() = 0;
};

}  // namespace sorvane::delivery
