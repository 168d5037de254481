/*
 * Tests each non-empty bound with the strict greater-than of compareVersionSource, swapping the
 * arguments for the upper bound, so a version equal to a bound passes.
 */
#include "kexcondition/VersionRange.h"

#include "HalvoLog/HalvoLog.h"
#include "kexcondition/VersionCompare.h"

namespace halvo {

bool versionInRange(const QString& minVersion, const QString& maxVersion, const QString& version) {
  if (!minVersion.isEmpty() && VersionCompare::compareVersionSource(minVersion, version)) {
    HLogInfo("minVersion invalid");
    return false;
  }
  if (!maxVersion.isEmpty() && VersionCompare::compareVersionSource(version, maxVersion)) {
    HLogInfo("maxVersion invalid");
    return false;
  }
  return true;
}

}  // namespace halvo
