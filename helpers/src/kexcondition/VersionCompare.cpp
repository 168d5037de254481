/*
 * Decides whether one dotted version text is greater than another. Both texts are cleaned and
 * split at the dots, the shorter list is padded with "0" so that the indexes line up, empty
 * elements become "0", and the first pair of unequal numbers settles the answer.
 */
#include "kexcondition/VersionCompare.h"

#include "Common/HalvoText.h"
#include "HalvoLog/HalvoLog.h"
#include "kexcondition/UlStringUtil.h"

#include <algorithm>
#include <limits>

namespace halvo {

QStringList VersionCompare::addForArray(const QStringList& list, qsizetype count) {
  QStringList out = list;
  for (qsizetype i = 0; i < count; ++i) out.append(QStringLiteral("0"));
  return out;
}

QStringList VersionCompare::replaceEmptyForArray(const QStringList& list) {
  QStringList out = list;
  for (QString& e : out) {
    if (e.isEmpty()) e = QStringLiteral("0");
  }
  return out;
}

int32_t VersionCompare::elementValue(const QString& element) {
  const int64_t v = HalvoText::leadingInteger(element);
  // Clamping comes before the cast, so an oversized element stays at the 32-bit limit; a plain
  // cast would turn 4294967296 into 0.
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

bool VersionCompare::compareVersionSource(const QString& source, const QString& destination) {
  HLogDebug(QStringLiteral("Start compareVersionSource:versionsource=%1,versiondestination=%2")
                .arg(source, destination));
  QStringList a = UlStringUtil::removeUnknownCahrs(source).split(u'.');
  QStringList b = UlStringUtil::removeUnknownCahrs(destination).split(u'.');
  // At most one of these two lines pads: "2" against "2.0.1" becomes "2", "0", "0".
  if (a.size() < b.size()) a = addForArray(a, b.size() - a.size());
  if (b.size() < a.size()) b = addForArray(b, a.size() - b.size());
  a = replaceEmptyForArray(a);
  b = replaceEmptyForArray(b);
  bool result = false;
  for (qsizetype i = 0; i < a.size(); ++i) {
    const int32_t x = elementValue(a[i]);
    const int32_t y = elementValue(b[i]);
    // The first difference decides, so 1.10 against 1.9 ends at 10 > 9; equal lists leave the
    // result false.
    if (x != y) {
      result = x > y;
      break;
    }
  }
  HLogDebug(result ? QStringLiteral("End compareVersionSource:result=YES")
                   : QStringLiteral("End compareVersionSource:result=NO"));
  return result;
}

}  // namespace halvo
