#pragma once
// Numbers and truth values read from the leading part of a text, the way command-line arguments and the values of
// the result file are read: whatever follows the leading number is ignored, and a text without one reads as 0.

#include <QStringView>
#include <QVariant>

namespace halvo {

class TextValue {
 public:
  // Leading white space, an optional sign, digits with an optional fraction, an optional exponent:
  // " 400.5px" -> 400.5, "-2e2" -> -200, "px" -> 0. A value beyond the double range reads as 0.
  static double leadingDouble(QStringView text);

  // True when the text, after leading white space, an optional sign and leading zeros, begins with Y, y, T, t or
  // a digit 1 to 9: "YES", "true", " +007", "1" -> true; "no", "0", "", "-0" -> false.
  static bool boolValue(QStringView text);

  // The integer value of a result-file entry: a text by its leading integer (saturated at the int range), a number
  // truncated and saturated, a Boolean as 0 or 1; anything else (missing, null, list, object) 0.
  static int intValue(const QVariant& value);
  // The truth value of a result-file entry: a text by boolValue, a number when not 0, a Boolean as it is;
  // anything else false.
  static bool boolValue(const QVariant& value);
};

}  // namespace halvo
