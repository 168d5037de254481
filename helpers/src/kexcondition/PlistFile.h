#pragma once
// Reads a property-list file (XML or binary) as a dictionary for the plist condition. The file is opened
// non-blocking and read only when it is a regular file of at most kMaxBytes: a FIFO or a device named in
// downloaded data would otherwise hang the caller or exhaust its memory.
// Values: dictionaries -> QVariantMap, arrays -> QVariantList, strings, integers (qint64), reals, booleans,
// dates (QDateTime, UTC), data (QByteArray).

#include "kexcondition/KexConditionExport.h"

#include <QString>
#include <QVariantMap>

#include <optional>

namespace halvo {

class KEXCONDITION_EXPORT PlistFile {
 public:
  static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;

  // The file's bytes; none (logged) when it cannot be opened or is not a regular file within the limit.
  static std::optional<QByteArray> readBounded(const QString& path);
  // The root dictionary; none when the file is unreadable, not a property list or its root is not a dictionary.
  static std::optional<QVariantMap> readDictionary(const QString& path);
  static std::optional<QVariantMap> parseDictionary(const QByteArray& bytes);
};

}  // namespace halvo
