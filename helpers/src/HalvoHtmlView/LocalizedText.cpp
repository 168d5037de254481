#include "HalvoHtmlView/LocalizedText.h"

#include "HalvoLog/HalvoLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

static void initHalvoHtmlViewResources() { Q_INIT_RESOURCE(HalvoHtmlView); }

namespace halvo {
namespace {

QJsonObject loadTable() {
  initHalvoHtmlViewResources();
  QFile file(QStringLiteral(":/HalvoHtmlView/Localizable.json"));
  if (!file.open(QIODevice::ReadOnly)) {
    HLogSystem(QStringLiteral("Localizable table missing"));
    return {};
  }
  return QJsonDocument::fromJson(file.readAll()).object();
}

}  // namespace

QString LocalizedText::text(const QString& key) {
  static const QJsonObject table = loadTable();
  return table.value(key).toString();
}

}  // namespace halvo
