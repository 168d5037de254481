#pragma once
// An information dictionary read from an XML or binary property list with libplist.
// Strings become QString, integers qint64 (unsigned values above the qint64 range are left out), reals double,
// booleans bool; dictionaries, arrays, dates and data are not kept (no caller reads them).

#include "platform/BundleInfo.h"

#include <QHash>

namespace sorvane::platform {

class PlistBundleInfo final : public BundleInfo {
 public:
  // Reads the file now. A missing or malformed file gives an empty dictionary; `error` (when given) then tells why.
  explicit PlistBundleInfo(const QString& plistPath, QString* error = nullptr);

  // <folder of this executable>/../share/sorvane/Info.plist.
  static QString installTreePath();

  QVariant infoValue(const QString& key) const override;

 private:
  QHash<QString, QVariant> values_;
};

}  // namespace sorvane::platform
