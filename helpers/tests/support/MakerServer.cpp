/*
 * Builds addresses from the port the loopback server reports for each scheme.
 */
#include "MakerServer.h"

namespace halvo::test {

MakerServer::MakerServer() : server_(QStringLiteral(HALVO_TEST_PYTHON), QStringLiteral(HALVO_TEST_MAKER_SERVER)) {}

QUrl MakerServer::url(const QString& pathAndQuery, Scheme scheme) const {
  // The path goes in last, so a "%20" in it is not read as a placeholder.
  return QUrl(QStringLiteral("%1://127.0.0.1:%2%3")
                  .arg(scheme == Https ? "https" : "http")
                  .arg(port(scheme))
                  .arg(pathAndQuery));
}

}  // namespace halvo::test
