/*
 * Loads the application ID and update server address from a property list found beside the
 * programs. loadFromBundle() and load() differ only in the folder they pick; both go on through
 * loadFromFolder() to selectFileAndLoad(), which reads the plain or the scrambled file and gives
 * the bytes to loadProc(). Success means that the property list was parsed, not that both values
 * were found.
 */
#include "Common/HalvoDATFile.h"

#include "Common/HalvoCommon.h"
#include "Common/HalvoException.h"
#include "Common/PropertyList.h"
#include "Common/TKCrypt.h"

#include "HalvoLog/HalvoLog.h"

#include <QFile>
#include <QFileInfo>

namespace halvo {
namespace {

using Style = HalvoException::LogStyle;

// The text under `key` of a dictionary node; invalid when absent or not a text, or when the node is no dictionary.
QVariant stringEntry(plist_t dict, const char* key) {
  // A missing key, a value of another type and a root that is no dictionary all become the same
  // invalid variant, which validAndSetData() turns away.
  if (!dict || plist_get_node_type(dict) != PLIST_DICT) return {};
  const std::optional<QString> text = dictionaryText(dict, key);
  return text ? QVariant(*text) : QVariant();
}

}  // namespace

HalvoExpected<void> HalvoDATFile::loadFromBundle() {
  HLogDebug("START");
  auto result = loadFromFolder(HalvoCommon::getBundleDirectoryPath());
  HLogDebug("END");
  return result;
}

HalvoExpected<void> HalvoDATFile::load() {
  HLogDebug("START");
  auto result = loadFromFolder(HalvoCommon::getExecutableDirectoryPath());
  HLogDebug("END");
  return result;
}

HalvoExpected<void> HalvoDATFile::loadFromFolder(const QString& folder) {
  return selectFileAndLoad(folder + u'/' + kPlainFileName, folder + u'/' + kScrambledFileName);
}

HalvoExpected<void> HalvoDATFile::selectFileAndLoad(const QString& plainPath, const QString& scrambledPath) {
  return systemLogged(HalvoException::guard(Style::Labelled, [&]() -> HalvoExpected<void> {
    // Existence alone decides: a plain file that cannot be read or parsed is an error, and the
    // scrambled one is not tried instead.
    if (QFileInfo::exists(plainPath)) {
      HLogInfo("Load '.plist' file.");
      QFile file(plainPath);
      // An unreadable file gives no bytes, which loadProc reports as empty data.
      return loadProc(file.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(file.readAll()) : std::nullopt);
    }
    if (QFileInfo::exists(scrambledPath)) {
      HLogInfo("Load '.dat' file.");
      const auto plain = TKCrypt::loadCryptedFileToData(scrambledPath);
      if (!plain) return fail(plain.error());
      return loadProc(*plain);
    }
    HLogSystem("File not found.");
    return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("File not found.")));
  }));
}

HalvoExpected<void> HalvoDATFile::loadProc(const std::optional<QByteArray>& data) {
  HLogDebug("START");
  auto result = systemLogged(HalvoException::guard(Style::Labelled, [&]() -> HalvoExpected<void> {
    if (!data) {
      HLogSystem("Empty data.");
      return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("Error empty data")));
    }
    const PlistPtr root = parsePropertyList(*data);
    // Bytes that do not parse fail the load before either stored value is touched.
    if (!root) {
      return fail(HalvoError::initErrorProc(QStringLiteral("PropertyListErrorDomain"), 3840,
                                            QStringLiteral("The data is not a property list.")));
    }
    // Assigned only when valid, so loading again from a list without a usable AppID keeps the
    // earlier value.
    if (const auto value = validAndSetData(stringEntry(root.get(), "AppID"))) {
      appId_ = *value;
    } else {
      HLogSystem("AppID is invalid.");
    }
    // Handled apart from AppID, so one bad value does not keep the other from being stored.
    if (const auto value = validAndSetData(stringEntry(root.get(), "UpdateServerUrl"))) {
      updateServerUrl_ = *value;
    } else {
      HLogSystem("UpdateServerUrl is invalid.");
    }
    return {};
  }));
  HLogDebug("END");
  return result;
}

// Stores nothing itself; loadProc() assigns the result. A value that is not a text is logged as
// nil, like a missing one, and only an empty text gets its own line.
std::optional<QString> HalvoDATFile::validAndSetData(const QVariant& value) {
  if (!value.isValid() || value.typeId() == QMetaType::Nullptr || value.typeId() != QMetaType::QString) {
    HLogSystem("Data is nil.");
    return std::nullopt;
  }
  if (value.toString().isEmpty()) {
    HLogSystem("Data is empty.");
    return std::nullopt;
  }
  return value.toString();
}

}  // namespace halvo
