/*
 * Checks the operating-system version against bounds read from an XML element. Parsing and
 * comparing are left to shared version helpers; this code chooses which version is compared.
 */
#include "kexcondition/OSVersionCondition.h"

#include "kexcondition/LoggedInput.h"

#include "HalvoLog/HalvoLog.h"
#include "kexcondition/SystemInfo.h"
#include "kexcondition/VersionAttributes.h"
#include "kexcondition/VersionRange.h"

#include <optional>

namespace halvo {

namespace {
std::optional<QString>& osVersionOverride() {
  static std::optional<QString> value;
  return value;
}
}  // namespace

void OSVersionCondition::___debug_SetOSVersion(const QString& version) {
  HLogInfo(QStringLiteral("___debug_SetOSVersion:version=%1").arg(version.isNull() ? QStringLiteral("(null)") : LoggedInput::cut(version)));
  // Only a null text clears the override; an empty, non-null text is stored and compared like a
  // version.
  osVersionOverride() = version.isNull() ? std::nullopt : std::optional<QString>(version);
}

KexConditionResult OSVersionCondition::parseElement(const xmlNode* element) {
  return parseVersionAttributes(element, &minVersion, &maxVersion);
}

bool OSVersionCondition::isTarget(const QVariantMap&) {
  // While an override is set, the system is not asked at all.
  const QString version = osVersionOverride() ? *osVersionOverride() : systemInfo_.osVersion();
  const bool result = versionInRange(minVersion, maxVersion, version);
  HLogInfo(result ? QStringLiteral("END isTarget:result=YES") : QStringLiteral("END isTarget:result=NO"));
  return result;
}

}  // namespace halvo
