#pragma once
// Further certificate authorities for the suite's https connections, in builds made for tests only (CMake option
// HALVO_TEST_CA_FILE): there the environment variable HALVO_CA_FILE may name a PEM file whose certificates are
// trusted in addition to the system's, so that the tests' loopback server can serve https. Other builds ignore the
// variable. Certificates are always checked.

#include <QList>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QString>

namespace halvo {

class ExtraCertificates {
 public:
  static inline const char* kCaFileVariable = "HALVO_CA_FILE";

  // True when this build honours HALVO_CA_FILE.
  static bool honoured();

  // Adds the authorities of HALVO_CA_FILE to an https request's TLS configuration; other requests stay as they are.
  // A file without certificates is written to the system log and adds nothing.
  static void apply(QNetworkRequest& request);

  // For a web page whose chain the system's store does not know: true when the authorities of HALVO_CA_FILE vouch
  // for the chain (leaf first) and the leaf is the host's. Always false where HALVO_CA_FILE is not honoured.
  static bool vouchFor(const QList<QSslCertificate>& chain, const QString& host);
};

}  // namespace halvo
