#pragma once
// The range rule of the version conditions: V is inside when minVersion (if any) is not greater than V and V is
// not greater than maxVersion (if any). Both bounds are inclusive.

#include <QString>

namespace halvo {

bool versionInRange(const QString& minVersion, const QString& maxVersion, const QString& version);

}  // namespace halvo
