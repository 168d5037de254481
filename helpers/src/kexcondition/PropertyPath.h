#pragma once
// The key of a plist condition as a property path below the variable `plist`. The key comes from downloaded data,
// so it is accepted only when it is made of these segments and nothing else:
//   .name      a name: a letter, '_' or '$', then letters, decimal digits, '_' or '$'
//   [123]      a decimal index
//   ['text'] ["text"]   a quoted text without its quote, a backslash or a line break
// A key that starts with '[' is appended as it is ("['a b'][0]"), any other key after a '.' ("a.b.c").

#include "kexcondition/KexConditionExport.h"

#include <QString>

#include <optional>

namespace halvo {

class KEXCONDITION_EXPORT PropertyPath {
 public:
  // "plist" followed by the key, or none when the key is not a property path.
  static std::optional<QString> expression(const QString& key);
  // True when `suffix` is a non-empty sequence of the segments above.
  static bool isPropertyPath(const QString& suffix);
};

}  // namespace halvo
