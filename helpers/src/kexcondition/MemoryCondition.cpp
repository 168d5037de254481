/*
 * Decides whether the machine's memory size fits bounds read from an XML element. parseElement
 * stores the bounds as text, and isTarget turns them into integers on each call. A size set
 * through the debug setter takes the place of the measured one for all instances.
 */
#include "kexcondition/MemoryCondition.h"

#include "kexcondition/LoggedInput.h"

#include "Common/HalvoText.h"
#include "HalvoLog/HalvoLog.h"
#include "kexcondition/KexConditionConstants.h"
#include "kexcondition/SystemInfo.h"

#include <optional>

namespace halvo {

namespace {
std::optional<QString>& memoryOverride() {
  static std::optional<QString> value;
  return value;
}
}  // namespace

void MemoryCondition::___debug_SetMemory(const QString& memory) {
  HLogInfo(QStringLiteral("___debug_SetMemory:memory=%1").arg(memory.isNull() ? QStringLiteral("(null)") : LoggedInput::cut(memory)));
  memoryOverride() = memory.isNull() ? std::nullopt : std::optional<QString>(memory);
}

KexConditionResult MemoryCondition::parseElement(const xmlNode* element) {
  forEachAttribute(element, [this](const QString& name, const QString& value) {
    if (name == kAttributeNameMinValue) minValue = value;
    if (name == kAttributeNameMaxValue) maxValue = value;
  });
  if (minValue.isEmpty() && maxValue.isEmpty()) {
    HLogSystem("Value is empty");
    return KexConditionError::invalidData();
  }
  return std::nullopt;
}

bool MemoryCondition::isTarget(const QVariantMap&) {
  const int64_t minimum = HalvoText::leadingInteger(minValue);
  const int64_t maximum = HalvoText::leadingInteger(maxValue);
  int64_t sizeMB = 0;
  if (const std::optional<uint64_t> bytes = systemInfo_.memoryBytes()) {
    // Whole megabytes only: 8300000000 bytes give 7915.
    sizeMB = static_cast<int64_t>(*bytes / 1048576);
  } else {
    HLogInfo("Memory Error");
  }
  if (memoryOverride()) sizeMB = HalvoText::leadingInteger(*memoryOverride());
  // Emptiness is tested on the text, so an absent bound takes no part. With minValue "4096", no
  // maxValue and 8192 MB, neither half holds and the result is true.
  const bool result = !((!minValue.isEmpty() && sizeMB < minimum) || (!maxValue.isEmpty() && sizeMB > maximum));
  HLogInfo(result ? QStringLiteral("End isTarget:result=YES") : QStringLiteral("End isTarget:result=NO"));
  return result;
}

}  // namespace halvo
