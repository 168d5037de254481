/*
 * Reads a JSON object from a file into the key-to-text hash; both failures are logged and return
 * the still empty table, so callers need no error path.
 */
#include "Common/StringTable.h"

#include "HalvoLog/HalvoLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace halvo {

StringTable StringTable::load(const QString& path) {
  StringTable table;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    HLogSystem(QStringLiteral("Cannot read string table %1: %2").arg(path, file.errorString()));
    return table;
  }
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (!document.isObject()) {
    HLogSystem(QStringLiteral("String table %1 is not a JSON object: %2").arg(path, error.errorString()));
    return table;
  }
  const QJsonObject object = document.object();
  for (auto it = object.begin(); it != object.end(); ++it) {
    // Numbers, nested objects and other non-string values are skipped, so such a key later reads
    // as empty, like a missing one.
    if (it.value().isString()) table.texts_.insert(it.key(), it.value().toString());
  }
  return table;
}

}  // namespace halvo
