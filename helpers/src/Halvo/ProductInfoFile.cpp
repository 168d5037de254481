#include "Halvo/ProductInfoFile.h"

#include "Common/HalvoCommon.h"
#include "Common/HalvoException.h"

#include "HalvoLog/HalvoLog.h"

#include <QFile>
#include <QFileInfo>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace halvo {
namespace {

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The text under `key` of a dictionary; empty when absent or not a text. Reading a key of anything but a
// dictionary is the caller's mistake and raises, as a keyed read of a non-dictionary object does.
QString textEntry(plist_t root, const char* key) {
  if (plist_get_node_type(root) != PLIST_DICT) {
    throw HalvoException(QStringLiteral("NSInvalidArgumentException"),
                         QStringLiteral("-[objectForKey:]: the root of %1 is not a dictionary")
                             .arg(ProductInfoFile::kFileName));
  }
  plist_t node = plist_dict_get_item(root, key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return {};
  char* text = nullptr;
  plist_get_string_val(node, &text);
  const QString value = QString::fromUtf8(text ? text : "");
  std::free(text);
  return value;
}

}  // namespace

HalvoExpected<void> ProductInfoFile::loadFileFromBundle() {
  return loadProc(HalvoCommon::getBundleDirectoryPath() + u'/' + kFileName);
}

HalvoExpected<void> ProductInfoFile::loadFile() {
  return loadProc(HalvoCommon::getExecutableDirectoryPath() + u'/' + kFileName);
}

HalvoExpected<void> ProductInfoFile::loadProc(const QString& path) {
  HLogDebug("START");
  auto result = HalvoException::guard(HalvoException::LogStyle::Labelled, [&]() -> HalvoExpected<void> {
    if (!QFileInfo::exists(path)) {
      HLogSystem("ProductInfo.plist is not found.");
      return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("Error not found")));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.isReadable()) {
      HLogSystem("ProductInfo.plist is empty.");
      return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("Error empty data")));
    }
    const QByteArray bytes = file.readAll();
    plist_t raw = nullptr;
    if (!bytes.isEmpty() && bytes.size() <= std::numeric_limits<uint32_t>::max()) {
      plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &raw);
    }
    const PlistPtr root(raw);
    if (!root) {
      return fail(HalvoError::initErrorProc(QStringLiteral("PropertyListErrorDomain"), 3840,
                                            QStringLiteral("The data is not a property list.")));
    }
    QString suite = textEntry(root.get(), "Suite");
    QString productCode = textEntry(root.get(), "ProductCode");
    QString displayVersion = textEntry(root.get(), "DisplayVersion");
    suite_ = std::move(suite);
    productCode_ = std::move(productCode);
    displayVersion_ = std::move(displayVersion);
    return {};
  });
  if (!result) {
    HLogSystem(QStringLiteral("Error : %1 code : %2").arg(result.error().domain()).arg(result.error().code()));
  }
  HLogDebug("END");
  return result;
}

}  // namespace halvo
