/*
 * Reads three identity texts from a property list; the two public shortcuts differ in the folder
 * and share loadProc. The work runs inside an exception guard, so a root that is not a dictionary
 * reaches the caller as an error value like the other failures. The members are replaced only
 * after all three reads have finished.
 */
#include "Halvo/ProductInfoFile.h"

#include "Common/HalvoCommon.h"
#include "Common/HalvoException.h"
#include "Common/PropertyList.h"

#include "HalvoLog/HalvoLog.h"

#include <QFile>
#include <QFileInfo>

namespace halvo {
namespace {

// The text under `key` of a dictionary; empty when absent or not a text. Reading a key of anything but a
// dictionary is the caller's mistake and raises, as a keyed read of a non-dictionary object does.
QString textEntry(plist_t root, const char* key) {
  // Tested before the lookup on each read, so in loadProc the first key, Suite, is the one that
  // raises.
  if (plist_get_node_type(root) != PLIST_DICT) {
    throw HalvoException(QStringLiteral("NSInvalidArgumentException"),
                         QStringLiteral("-[objectForKey:]: the root of %1 is not a dictionary")
                             .arg(ProductInfoFile::kFileName));
  }
  return dictionaryText(root, key).value_or(QString());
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
  // The return type is spelled out because the branches return fail(...) and {}, from which none
  // could be deduced.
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
    const PlistPtr root = parsePropertyList(file.readAll());
    if (!root) {
      return fail(HalvoError::initErrorProc(QStringLiteral("PropertyListErrorDomain"), 3840,
                                            QStringLiteral("The data is not a property list.")));
    }
    // Read into locals first: if a read throws, no member has changed yet, so a failed load cannot
    // mix old and new values.
    QString suite = textEntry(root.get(), "Suite");
    QString productCode = textEntry(root.get(), "ProductCode");
    QString displayVersion = textEntry(root.get(), "DisplayVersion");
    suite_ = std::move(suite);
    productCode_ = std::move(productCode);
    displayVersion_ = std::move(displayVersion);
    return {};
  });
  // Failures from the lambda and converted exceptions both pass through here, so the error itself
  // is logged in one place.
  if (!result) result.error().logToSystemLog();
  HLogDebug("END");
  return result;
}

}  // namespace halvo
