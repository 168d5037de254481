#pragma once
// One HTTP(S) request whose caller blocks until the answer or for at most 10 s.
//
// Each call gets a fresh QNetworkAccessManager on the suite's network thread (one per process, started on first
// use, with its own event loop), so the caller may be any thread, the main thread included; a QCoreApplication must
// exist. The transfer is abandoned after 10 s without data (transfer time-out) or 600 s in all; the caller waits 10 s
// on a semaphore. The results sit in an object that the caller and the transfer share, because the transfer may
// outlive the wait: a later completion is dropped.
//
// Certificates are always checked, and Qt's default redirect policy (never from https to http) applies. The
// environment variable HALVO_CA_FILE may name a PEM file of further certificate authorities to trust.
//
// Outcomes:
//   an answer (any HTTP status)          the response, its body possibly empty
//   a transport failure within the wait  the error (QNetworkReplyErrorDomain, code QNetworkReply::NetworkError)
//   nothing within the wait              no value and no error
// The HTTP status is not examined here.

#include "Common/HalvoError.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>
#include <utility>

namespace halvo {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

struct ServerRequest {
  QUrl url;
  QByteArray method = "GET";
  HeaderList headers;
  QByteArray body;
};

struct ServerResponse {
  int statusCode = 0;
  QUrl url;  // after redirects
  HeaderList headers;
  QByteArray body;
};

class BlockingRequest {
 public:
  static constexpr int kTransferTimeoutMs = 10000;
  static constexpr int kTotalTimeoutMs = 600000;
  static constexpr int kWaitMs = 10000;
  static inline const char* kCaFileVariable = "HALVO_CA_FILE";

  static HalvoExpected<std::optional<ServerResponse>> send(const ServerRequest& request);
};

}  // namespace halvo
