#pragma once
// A web page holding a maker page, with the rules every page view of the helpers applies:
//   - the main frame goes only to http and https addresses, except for the program's own load() (a command line may
//     name a file: page); a mailto link clicked there goes to `mailLink`, when set, and every other address is
//     refused and logged, whatever asked for it (link, form, script, redirect);
//   - an address of a scheme the engine does not know is never handed to the desktop (xdg-open): the engine asks
//     acceptNavigationRequest() first, which refuses it (mailto included, after passing it to `mailLink`);
//   - a certificate is accepted only when the system's store knows its authority or, in builds made for tests,
//     HALVO_CA_FILE vouches for it (ExtraCertificates).

#include <QUrl>
#include <QWebEnginePage>

#include <functional>

class QWebEngineCertificateError;

namespace halvo {

class MakerWebPage : public QWebEnginePage {
  Q_OBJECT
 public:
  explicit MakerWebPage(QWebEngineProfile* profile, QObject* parent = nullptr,
                        std::function<void(const QUrl&)> mailLink = {});

  // http or https with a host.
  static bool isWebAddress(const QUrl& url);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

 private:
  void onCertificateError(QWebEngineCertificateError error);

  std::function<void(const QUrl&)> mailLink_;
};

}  // namespace halvo
