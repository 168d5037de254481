/*
 * Copies the version bounds from an element's attributes into the caller's strings.
 */
#include "kexcondition/VersionAttributes.h"

#include "HalvoLog/HalvoLog.h"
#include "kexcondition/KexConditionConstants.h"

namespace halvo {

KexConditionResult parseVersionAttributes(const xmlNode* element, QString* minVersion, QString* maxVersion) {
  for (const xmlAttr* a = element->properties; a; a = a->next) {
    // Returns an allocated string, or null for an empty attribute; it is freed once copied into
    // value.
    xmlChar* v = xmlNodeListGetString(element->doc, a->children, 1);
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(a->name));
    const QString value = v ? QString::fromUtf8(reinterpret_cast<const char*>(v)) : QString("");
    xmlFree(v);
    if (name == kAttributeNameMinVersion) *minVersion = value;
    if (name == kAttributeNameMaxVersion) *maxVersion = value;
  }
  // One bound is enough. An absent attribute leaves its output untouched, so text already there
  // counts as a bound.
  if (minVersion->isEmpty() && maxVersion->isEmpty()) {
    HLogSystem("Version is empty");
    return KexConditionError::invalidData();
  }
  return std::nullopt;
}

}  // namespace halvo
