/*
 * Tells whether the version of the application bundle around the running program lies in a range.
 * parseElement fills the two bounds from the XML element and has to run before isTarget. isTarget
 * gets the bundle path and version from the SystemInfo it was built with, which must outlive the
 * condition, and leaves the comparison to versionInRange.
 */
#include "kexcondition/APPVersionCondition.h"

#include "kexcondition/LoggedInput.h"

#include "HalvoLog/HalvoLog.h"
#include "kexcondition/SystemInfo.h"
#include "kexcondition/VersionAttributes.h"
#include "kexcondition/VersionRange.h"

#include <optional>

namespace halvo {

namespace {
std::optional<QString>& appVersionOverride() {
  static std::optional<QString> value;
  return value;
}
}  // namespace

void APPVersionCondition::___debug_SetAPPVersion(const QString& version) {
  HLogInfo(QStringLiteral("___debug_SetAPPVersion:version=%1").arg(version.isNull() ? QStringLiteral("(null)") : LoggedInput::cut(version)));
  appVersionOverride() = version.isNull() ? std::nullopt : std::optional<QString>(version);
}

KexConditionResult APPVersionCondition::parseElement(const xmlNode* element) {
  return parseVersionAttributes(element, &minVersion, &maxVersion);
}

bool APPVersionCondition::isTarget(const QVariantMap&) {
  const QString bundlePath = systemInfo_.mainBundlePath();
  static const QString marker = QStringLiteral(".app/");
  const qsizetype at = bundlePath.indexOf(marker);
  if (at < 0) {
    HLogInfo("No .app path");
    return false;
  }
  // Keeps ".app" and drops its slash: "/opt/A.app/Contents/B" matches at 6, and left(6 + 5 - 1)
  // gives "/opt/A.app".
  const QString appPath = bundlePath.left(at + marker.size() - 1);
  QString version = systemInfo_.shortVersionOfApplication(appPath);
  // Applied after the bundle check, so an override does not make a program outside a bundle a
  // target.
  if (appVersionOverride()) version = *appVersionOverride();
  const bool result = versionInRange(minVersion, maxVersion, version);
  HLogInfo(result ? QStringLiteral("End isTarget:result=YES") : QStringLiteral("End isTarget:result=NO"));
  return result;
}

}  // namespace halvo
