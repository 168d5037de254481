#pragma once
// The application's information dictionary (its Info.plist): name, version, build, identifier.
//
// infoValue() gives the entry as stored: a QString for a text, a qint64/double/bool for a number or a boolean,
// an invalid QVariant when the entry is missing. Callers decide what a non-text value means.
// Thread-safety: implementations are immutable after construction; any thread may read.

#include <QString>
#include <QVariant>

#include <optional>

namespace sorvane::platform {

class BundleInfo {
 public:
  virtual ~BundleInfo() = default;
  virtual QVariant infoValue(const QString& key) const = 0;

  // "CFBundleIdentifier" when it is a non-empty text.
  std::optional<QString> bundleIdentifier() const;
};

// The running application's dictionary: <folder of the executable>/../share/sorvane/Info.plist, read once on
// first use. A missing or unreadable file gives an empty dictionary (every entry missing).
const BundleInfo& mainBundle();

}  // namespace sorvane::platform
