/*
 * Filters addresses by scheme and hands the accepted ones to xdg-open. openUrl is the public way
 * in and runs isForwardable before the virtual open, so a subclass replaces only the handing over,
 * not the filter.
 */
#include "HalvoHtmlView/DefaultBrowser.h"

#include "Common/XdgOpen.h"
#include "HalvoLog/HalvoLog.h"


namespace halvo {
namespace {

class XdgOpenBrowser final : public DefaultBrowser {
 protected:
  bool open(const QUrl& url) override {
    return xdgOpen(QString::fromUtf8(url.toEncoded())).has_value();
  }
};

}  // namespace

bool DefaultBrowser::isForwardable(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

bool DefaultBrowser::openUrl(const QUrl& url) {
  if (!isForwardable(url)) {
    HLogSystem(QStringLiteral("Not opened in the browser: %1").arg(url.toDisplayString()));
    return false;
  }
  const bool opened = open(url);
  if (!opened) HLogSystem(QStringLiteral("Cannot open in the browser: %1").arg(url.toDisplayString()));
  return opened;
}

DefaultBrowser& DefaultBrowser::standard() {
  // Never deleted, so the reference stays usable even while static objects are destroyed at exit.
  static XdgOpenBrowser* browser = new XdgOpenBrowser;
  return *browser;
}

}  // namespace halvo
