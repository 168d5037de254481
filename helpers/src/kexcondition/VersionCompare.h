#pragma once
// Comparison of dotted version texts, element by element as 32-bit integers after clean-up:
// "1.10" > "1.9", "1.0" == "1.0.0", "1..2" == "1.0.2", "ver2.1" == "2.1", "" == "0".

#include "kexcondition/KexConditionExport.h"

#include <QStringList>

namespace halvo {

class KEXCONDITION_EXPORT VersionCompare {
 public:
  // True when `source` is greater than `destination`.
  static bool compareVersionSource(const QString& source, const QString& destination);
  // `list` with `count` "0" elements appended.
  static QStringList addForArray(const QStringList& list, qsizetype count);
  // `list` with every empty element replaced by "0".
  static QStringList replaceEmptyForArray(const QStringList& list);
  // The element's value: leading-integer parse clamped to 32 bits.
  static int32_t elementValue(const QString& element);
};

}  // namespace halvo
