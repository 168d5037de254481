#pragma once
// The object the message page's hooks post to over the web channel. It lives in the page's isolated script world,
// so the page's own scripts cannot reach it; the hooks call postMessage(handler name, message body).

#include <QJsonValue>
#include <QObject>
#include <QString>

namespace halvo {

class PageBridge : public QObject {
  Q_OBJECT
 public:
  // The name under which the hooks find this object on the channel.
  static inline const QString kObjectName = QStringLiteral("halvoBridge");

  using QObject::QObject;

  Q_INVOKABLE void postMessage(const QString& name, const QJsonValue& body) { emit scriptMessage(name, body); }

 signals:
  void scriptMessage(const QString& name, const QJsonValue& body);
};

}  // namespace halvo
