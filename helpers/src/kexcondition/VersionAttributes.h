#pragma once
// Reads minVersion/maxVersion of a version condition's element; fails with "Version is empty" when both are empty.

#include "kexcondition/KexConditionError.h"

#include <libxml/tree.h>

namespace halvo {

KexConditionResult parseVersionAttributes(const xmlNode* element, QString* minVersion, QString* maxVersion);

}  // namespace halvo
