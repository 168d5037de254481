#pragma once
// The one naming rule for data set aside because it could not be read: "<name>.corrupt-<Unix seconds>", and when
// that name is in use "<name>.corrupt-<Unix seconds>-2", "-3", … so an earlier copy is never replaced. Used for
// files (the settings file, JSON files) and for values kept under a key of the settings store.

#include <QString>

#include <functional>

namespace sorvane::platform {

inline const QString kQuarantineInfix = QStringLiteral(".corrupt-");

// The first free quarantine name of `name` at `unixSeconds`; `taken` tells whether a candidate is in use.
QString quarantineName(const QString& name, qint64 unixSeconds, const std::function<bool(const QString&)>& taken);

}  // namespace sorvane::platform
