/*
 * Converts stored preference values to the type a caller asks for. The typed readers fetch the
 * variant through the virtual object(), branch on its stored type and fall back to false, zero or
 * no value. Texts read as numbers go through leadingNumber(), and doubles headed for an integer
 * through saturatedInteger(). On the way in, keptForm() reduces a variant to the kept types that
 * the readers test for.
 */
#include "platform/UserDefaults.h"

#include <QLocale>
#include <QMetaType>

#include <charconv>
#include <cmath>
#include <limits>

namespace sorvane::platform {
namespace {

// Bool does not count as a number here, so callers need a branch of their own for it.
bool isNumber(const QVariant& v) {
  const int id = v.typeId();
  return id == QMetaType::LongLong || id == QMetaType::Double || id == QMetaType::Float;
}

double numberAsDouble(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::LongLong: return static_cast<double>(v.value<qint64>());
    case QMetaType::Float: return static_cast<double>(v.value<float>());
    default: return v.value<double>();
  }
}

// Converting a double outside qint64's range is undefined behaviour; saturate instead.
qint64 saturatedInteger(double d) {
  // NaN fails both comparisons below and would reach the cast, so it is caught first.
  if (std::isnan(d)) return 0;
  constexpr double kMax = 9223372036854775807.0;  // rounds to 2^63
  // Equality belongs here because 2^63 itself does not fit in qint64; the next smaller double,
  // 2^63 - 1024, converts exactly.
  if (d >= kMax) return std::numeric_limits<qint64>::max();
  if (d <= -kMax) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(d);
}

// The leading decimal number of a text, after blanks: "12abc" -> 12, "  -3.5e2x" -> -350, "x" -> 0.
double leadingNumber(const QString& text, bool integerOnly) {
  int i = 0;
  const int n = static_cast<int>(text.size());
  while (i < n && text[i].isSpace()) ++i;
  const int start = i;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
  const int digitsStart = i;
  while (i < n && text[i] >= u'0' && text[i] <= u'9') ++i;
  bool anyDigits = i > digitsStart;
  // With integerOnly the scan ends at the first non-digit: "3.9" gives 3 and "1e3" gives 1.
  if (!integerOnly) {
    if (i < n && text[i] == u'.') {
      ++i;
      const int fracStart = i;
      while (i < n && text[i] >= u'0' && text[i] <= u'9') ++i;
      // Digits on one side of the point are enough: ".5" is a number, a lone "." is not.
      anyDigits = anyDigits || i > fracStart;
    }
    if (anyDigits && i < n && (text[i] == u'e' || text[i] == u'E')) {
      // The exponent is scanned with its own index and accepted only if it has a digit. For "2e+"
      // i stays before the 'e', so the text reads as 2.
      int j = i + 1;
      if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
      const int expStart = j;
      while (j < n && text[j] >= u'0' && text[j] <= u'9') ++j;
      if (j > expStart) i = j;
    }
  }
  if (!anyDigits) return 0.0;
  bool ok = false;
  const double d = text.mid(start, i - start).toDouble(&ok);
  // A text beyond double's range, such as "1e999", fails the conversion and reads 0, not infinity.
  return ok ? d : 0.0;
}

}  // namespace

QVariant UserDefaults::keptForm(const QVariant& value) {
  if (!value.isValid()) return {};
  switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QString:
    case QMetaType::QStringList:
    case QMetaType::QByteArray:
      return value;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::Long:
      return QVariant(value.toLongLong());
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
      return QVariant(static_cast<qint64>(value.toULongLong()));
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
      const qulonglong u = value.toULongLong();
      // Above 2^63 - 1 there is no qint64 form, and the cast would turn the value negative, so it
      // counts as one that cannot be kept.
      if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) return {};
      return QVariant(static_cast<qint64>(u));
    }
    case QMetaType::QVariantList: {
      QStringList texts;
      for (const QVariant& item : value.toList()) {
        // A single item that is not a text rejects the whole list; an empty list passes and
        // becomes an empty QStringList.
        if (item.typeId() != QMetaType::QString) return {};
        texts << item.toString();
      }
      return QVariant(texts);
    }
    default:
      return {};
  }
}

bool UserDefaults::boolValue(const QString& key) const {
  const QVariant v = object(key);
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  if (isNumber(v)) return numberAsDouble(v) != 0.0;
  if (v.typeId() == QMetaType::QString) {
    const QString t = v.toString().trimmed();
    if (t.isEmpty()) return false;
    const QChar c = t.front();
    if (c == u'Y' || c == u'y' || c == u'T' || c == u't') return true;
    // The whole leading integer counts, not just its first character: "05" and "-1" are true,
    // while "0.5" stops at the point and is false.
    return leadingNumber(t, true) != 0.0;
  }
  return false;
}

qint64 UserDefaults::integerValue(const QString& key) const {
  const QVariant v = object(key);
  // Returned before the general number branch, because a trip through double would round integers
  // beyond 2^53.
  if (v.typeId() == QMetaType::LongLong) return v.value<qint64>();
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1 : 0;
  if (isNumber(v)) return saturatedInteger(numberAsDouble(v));
  if (v.typeId() == QMetaType::QString) return saturatedInteger(leadingNumber(v.toString(), true));
  return 0;
}

double UserDefaults::doubleValue(const QString& key) const {
  const QVariant v = object(key);
  if (isNumber(v)) return numberAsDouble(v);
  if (v.typeId() == QMetaType::Bool) return v.toBool() ? 1.0 : 0.0;
  if (v.typeId() == QMetaType::QString) return leadingNumber(v.toString(), false);
  return 0.0;
}

float UserDefaults::floatValue(const QString& key) const {
  const QVariant v = object(key);
  if (v.typeId() == QMetaType::Float) return v.value<float>();
  return static_cast<float>(doubleValue(key));
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const {
  const QVariant v = object(key);
  switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::Bool: return QString(v.toBool() ? "1" : "0");
    case QMetaType::LongLong: return QString::number(v.value<qint64>());
    // The fewest digits that read back as the same double, so 0.1 gives "0.1".
    case QMetaType::Double: return QString::number(v.value<double>(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Float: {
      // Shortest text of the float itself, not of its widened double (0.1f is "0.1", not "0.10000000149").
      char buffer[64];
      // to_chars writes no terminating zero, so the text's length has to come from result.ptr.
      const auto result = std::to_chars(buffer, buffer + sizeof buffer, v.value<float>());
      return QString::fromLatin1(buffer, static_cast<qsizetype>(result.ptr - buffer));
    }
    default: return std::nullopt;
  }
}

std::optional<QStringList> UserDefaults::stringArrayValue(const QString& key) const {
  const QVariant v = object(key);
  if (v.typeId() == QMetaType::QStringList) return v.toStringList();
  return std::nullopt;
}

std::optional<QByteArray> UserDefaults::dataValue(const QString& key) const {
  const QVariant v = object(key);
  if (v.typeId() == QMetaType::QByteArray) return v.toByteArray();
  return std::nullopt;
}

}  // namespace sorvane::platform
