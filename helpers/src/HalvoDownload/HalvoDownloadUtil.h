#pragma once
// The download library's modal alerts, its string table, and the file name of a download address.

#include "HalvoDownload/HalvoDownloadExport.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace halvo {

class HALVODOWNLOAD_EXPORT HalvoDownloadUtil {
 public:
  // Object name of every alert, for tests that find it among the top-level widgets.
  static inline const QString kAlertObjectName = QStringLiteral("HalvoDownloadAlert");

  // One-button modal alerts; each returns when the user dismisses it. Texts come from the library's table.
  static void showDownloadSuccessAlert();
  static void showDownloadFailedAlert();
  static void showUpdateDownloadSuccessAlert();
  static void showUnzipFailedAlert();
  static void showUpdaterStartupFailedAlert();

  // The file name for a download address: its last "/"-component (the query included) with its percent escapes
  // decoded as UTF-8, cut to one path component: "/" and NUL become "_", and an empty name, "." or ".." becomes
  // "download". No value for an invalid escape or bytes that are not UTF-8.
  static std::optional<QString> encordingFilePath(const QString& urlString);

  // HalvoCommon::isNilOrEmptyString, with an information line naming the value.
  static bool isNilOrEmptyString(const QVariant& value);

  // A text of the library's "Localizable" table; empty for a missing key.
  static QString localizedString(const QString& key);
};

}  // namespace halvo
