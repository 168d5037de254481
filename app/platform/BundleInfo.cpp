/*
 * Reads the identifier through the virtual infoValue(), treating a missing, non-text or empty
 * entry alike as none.
 */
#include "platform/BundleInfo.h"

namespace sorvane::platform {

std::optional<QString> BundleInfo::bundleIdentifier() const {
  const QVariant v = infoValue(QStringLiteral("CFBundleIdentifier"));
  if (v.typeId() != QMetaType::QString || v.toString().isEmpty()) return std::nullopt;
  return v.toString();
}

}  // namespace sorvane::platform
