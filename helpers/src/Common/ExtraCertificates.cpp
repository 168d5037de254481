#include "Common/ExtraCertificates.h"

#include "HalvoLog/HalvoLog.h"

#include <QSslConfiguration>

namespace halvo {

void ExtraCertificates::apply(QNetworkRequest& request) {
  const QByteArray caFile = qgetenv(kCaFileVariable);
  if (caFile.isEmpty() || request.url().scheme() != u"https") return;
  QSslConfiguration ssl = request.sslConfiguration();
  if (!ssl.addCaCertificates(QString::fromLocal8Bit(caFile), QSsl::Pem)) {
    HLogSystem(QStringLiteral("No certificate read from %1=%2")
                   .arg(QLatin1StringView(kCaFileVariable), QString::fromLocal8Bit(caFile)));
  }
  request.setSslConfiguration(ssl);
}

}  // namespace halvo
