/*
 * Adds certificate authorities from a PEM file, either to one request's TLS settings or to the
 * process-wide defaults used for checking a chain. Both paths start from the file name, which is
 * empty when the build ignores the variable or it is unset, and an empty name ends the work early.
 */
#include "Common/ExtraCertificates.h"

#include "HalvoLog/HalvoLog.h"

#include <QSslConfiguration>

#include <QMutex>
#include <QMutexLocker>

namespace halvo {
namespace {

QString caFile() {
  if (!ExtraCertificates::honoured()) return {};
  return QString::fromLocal8Bit(qgetenv(ExtraCertificates::kCaFileVariable));
}

void logEmpty(const QString& file) {
  HLogSystem(QStringLiteral("No certificate read from %1=%2").arg(QLatin1StringView(ExtraCertificates::kCaFileVariable), file));
}

}  // namespace

bool ExtraCertificates::honoured() {
#ifdef HALVO_TEST_CA_FILE
  return true;
#else
  return false;
#endif
}

void ExtraCertificates::apply(QNetworkRequest& request) {
  const QString file = caFile();
  if (file.isEmpty() || request.url().scheme() != u"https") return;
  QSslConfiguration ssl = request.sslConfiguration();
  if (!ssl.addCaCertificates(file, QSsl::Pem)) logEmpty(file);
  // The configuration is a copy, so the added authorities take effect only once it is set back on
  // the request.
  request.setSslConfiguration(ssl);
}

bool ExtraCertificates::vouchFor(const QList<QSslCertificate>& chain, const QString& host) {
  const QString file = caFile();
  if (file.isEmpty() || chain.isEmpty()) return false;
  // QSslCertificate::verify() checks against the default configuration's authorities: add the file's (once per
  // file).
  static QMutex mutex;
  static QStringList added;
  {
    QMutexLocker lock(&mutex);
    if (!added.contains(file)) {
      QSslConfiguration defaults = QSslConfiguration::defaultConfiguration();
      if (!defaults.addCaCertificates(file, QSsl::Pem)) logEmpty(file);
      QSslConfiguration::setDefaultConfiguration(defaults);
      // Guarded by the mutex. A file is listed even when nothing was read from it, so it isn't
      // tried again in this process.
      added << file;
    }
  }
  const QList<QSslError> errors = QSslCertificate::verify(chain, host);
  for (const QSslError& error : errors) HLogSystem(QStringLiteral("Certificate of %1 refused: %2").arg(host, error.errorString()));
  return errors.isEmpty();
}

}  // namespace halvo
