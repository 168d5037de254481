#pragma once
// Further certificate authorities for the suite's https transfers: the environment variable HALVO_CA_FILE may name
// a PEM file whose certificates are trusted in addition to the system's. Certificates are always checked.

#include <QNetworkRequest>

namespace halvo {

class ExtraCertificates {
 public:
  static inline const char* kCaFileVariable = "HALVO_CA_FILE";

  // Adds the authorities of HALVO_CA_FILE to an https request's TLS configuration; other requests stay as they are.
  // A file without certificates is written to the system log and adds nothing.
  static void apply(QNetworkRequest& request);
};

}  // namespace halvo
