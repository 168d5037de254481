#pragma once
// The object the message page's hooks post to over the web channel. It lives in the page's isolated script world,
// so the page's own scripts cannot reach it; the hooks call postMessage(handler name, message body, address of the
// sending document).

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <QUrl>

namespace halvo {

class PageBridge : public QObject {
  Q_OBJECT
 public:
  // The name under which the hooks find this object on the channel.
  static inline const QString kObjectName = QStringLiteral("halvoBridge");

  using QObject::QObject;

  Q_INVOKABLE void postMessage(const QString& name, const QJsonValue& body, const QString& sender) {
    emit scriptMessage(name, body, QUrl(sender));
  }

 signals:
  void scriptMessage(const QString& name, const QJsonValue& body, const QUrl& sender);
};

}  // namespace halvo
