#pragma once
// The message page's navigation rules: a link clicked anywhere but in the main frame, and a new window that the user
// asked for with a click, go to the default browser; a new window opened by script goes nowhere; alert, confirm and
// prompt panels are not shown. The main frame shows only http and https pages (MakerWebPage): a mailto link clicked
// there goes to the default browser too.

#include "HalvoWeb/MakerWebPage.h"

namespace halvo {

class DefaultBrowser;

class HalvoWebPage : public MakerWebPage {
  Q_OBJECT
 public:
  HalvoWebPage(QWebEngineProfile* profile, DefaultBrowser& browser, QObject* parent = nullptr);

 protected:
  bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
  void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
  bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                        QString* result) override;

 private:
  void onNewWindowRequested(QWebEngineNewWindowRequest& request);

  DefaultBrowser& browser_;
};

}  // namespace halvo
