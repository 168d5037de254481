#include "HalvoWeb/MakerWebPage.h"

#include "Common/ExtraCertificates.h"
#include "HalvoLog/HalvoLog.h"

#include <QWebEngineCertificateError>
#include <QWebEngineSettings>

namespace halvo {

MakerWebPage::MakerWebPage(QWebEngineProfile* profile, QObject* parent, std::function<void(const QUrl&)> mailLink)
    : QWebEnginePage(profile, parent), mailLink_(std::move(mailLink)) {
  // The engine hands an address it cannot show (mailto:, x-anything:) to the desktop only after a user's click and
  // only when acceptNavigationRequest() accepts it, which it never does: mailto goes to `mailLink` instead. (With
  // DisallowUnknownUrlSchemes the engine would not ask, and a mailto link could not reach the browser rule.)
  settings()->setUnknownUrlSchemePolicy(QWebEngineSettings::AllowUnknownUrlSchemesFromUserInteraction);
  connect(this, &QWebEnginePage::certificateError, this, &MakerWebPage::onCertificateError);
}

bool MakerWebPage::isWebAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https");
}

bool MakerWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
  if (!isMainFrame || isWebAddress(url) || type == NavigationTypeTyped) return true;
  if (type == NavigationTypeLinkClicked && url.scheme().toLower() == u"mailto" && mailLink_) {
    mailLink_(url);
  } else {
    HLogSystem(QStringLiteral("Refused to show a page that is not http or https: ") + url.toDisplayString());
  }
  return false;
}

void MakerWebPage::onCertificateError(QWebEngineCertificateError error) {
  const QString host = error.url().host();
  if (error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid &&
      ExtraCertificates::vouchFor(error.certificateChain(), host)) {
    error.acceptCertificate();
    return;
  }
  HLogSystem(QStringLiteral("Certificate of %1 refused: %2").arg(host, error.description()));
  error.rejectCertificate();
}

}  // namespace halvo
