#pragma once
// Clean-up of version texts before they are compared.

#include "kexcondition/KexConditionExport.h"

#include <QString>

namespace halvo {

class KEXCONDITION_EXPORT UlStringUtil {
 public:
  // Keeps, in order, every '-', '.' and ASCII digit; drops everything else. "ver2.1-beta" -> "2.1-".
  static QString removeUnknownCahrs(const QString& value);
};

}  // namespace halvo
