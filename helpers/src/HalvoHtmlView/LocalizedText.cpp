/*
 * Looks texts up in a string table that is loaded from the compiled-in resources on first use.
 */
#include "HalvoHtmlView/LocalizedText.h"

#include "Common/StringTable.h"

// Q_INIT_RESOURCE must not be used inside a namespace, hence this function outside halvo.
static void initHalvoHtmlViewResources() { Q_INIT_RESOURCE(HalvoHtmlView); }

namespace halvo {
namespace {

StringTable loadTable() {
  initHalvoHtmlViewResources();
  return StringTable::load(QStringLiteral(":/HalvoHtmlView/Localizable.json"));
}

}  // namespace

QString LocalizedText::text(const QString& key) {
  static const StringTable table = loadTable();
  return table.text(key);
}

}  // namespace halvo
