#include "HalvoHtmlView/BridgeScripts.h"

#include "HalvoHtmlView/PageBridge.h"
#include "HalvoLog/HalvoLog.h"

#include <QFile>

namespace halvo {
namespace {

QString webChannelLibrary() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) {
    HLogSystem("qwebchannel.js missing");
    return {};
  }
  return QString::fromUtf8(file.readAll());
}

// Posts through a promise of the bridge, so that the elements are walked at document ready even though the channel
// connects asynchronously. Only the user's own clicks count (a click made by the page's script is not trusted), and
// each message carries the address of the document that sent it, read in this isolated world.
QString hooks() {
  return QStringLiteral(R"JS(
(function () {
  var bridge = new Promise(function (resolve) {
    new QWebChannel(qt.webChannelTransport, function (channel) { resolve(channel.objects.%1); });
  });
  function hook(name, body) {
    var elements = Array.prototype.slice.call(document.getElementsByClassName(name));
    elements.forEach(function (element) {
      element.addEventListener('click', function (event) {
        if (!event.isTrusted) return;
        var message = body(element);
        var sender = window.location.href;
        bridge.then(function (b) { b.postMessage(name, message, sender); });
      });
    });
  }
  hook('CloseButton', function () { return ''; });
  hook('AbortButton', function () { return ''; });
  hook('AppButton', function (e) {
    return { bundleid: e.getAttribute('bundleid'), param: e.getAttribute('param'),
             endBehavior: e.getAttribute('endBehavior') };
  });
  hook('DownloadAppButton', function (e) {
    return { reqUrl: e.getAttribute('reqUrl'), endBehavior: e.getAttribute('endBehavior') };
  });
})();
)JS")
      .arg(PageBridge::kObjectName);
}

QWebEngineScript script(const QString& name, const QString& source, QWebEngineScript::InjectionPoint point) {
  QWebEngineScript s;
  s.setName(name);
  s.setSourceCode(source);
  s.setInjectionPoint(point);
  s.setWorldId(QWebEngineScript::ApplicationWorld);
  s.setRunsOnSubFrames(false);
  return s;
}

}  // namespace

QList<QWebEngineScript> BridgeScripts::scripts() {
  return {script(QStringLiteral("HalvoWebChannel"), webChannelLibrary(), QWebEngineScript::DocumentCreation),
          script(QStringLiteral("HalvoHooks"), hooks(), QWebEngineScript::DocumentReady)};
}

QString BridgeScripts::noReviewCheckScript() {
  return QStringLiteral(
      "(function () { var e = document.getElementsByClassName('NoReviewCheck')[0]; return e ? !!e.checked : false; "
      "})()");
}

}  // namespace halvo
