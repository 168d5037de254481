#include "platform/linux/StrutArea.h"

#include <algorithm>

namespace sorvane::platform {

QRect areaLeftByStruts(const QRect& monitor, const QSize& root, const std::vector<StrutPartial>& struts) {
  int left = monitor.left(), top = monitor.top();
  int right = monitor.x() + monitor.width();    // one past the last column
  int bottom = monitor.y() + monitor.height();  // one past the last row
  const auto overlaps = [&](const QRect& reserved) { return reserved.intersects(monitor); };
  for (const StrutPartial& s : struts) {
    // Each reservation as a rectangle of the root window; the start and end coordinates are inclusive.
    const QRect leftArea(0, int(s[4]), int(s[0]), int(s[5]) - int(s[4]) + 1);
    const QRect rightArea(root.width() - int(s[1]), int(s[6]), int(s[1]), int(s[7]) - int(s[6]) + 1);
    const QRect topArea(int(s[8]), 0, int(s[9]) - int(s[8]) + 1, int(s[2]));
    const QRect bottomArea(int(s[10]), root.height() - int(s[3]), int(s[11]) - int(s[10]) + 1, int(s[3]));
    if (s[0] > 0 && overlaps(leftArea)) left = std::max(left, leftArea.x() + leftArea.width());
    if (s[1] > 0 && overlaps(rightArea)) right = std::min(right, rightArea.x());
    if (s[2] > 0 && overlaps(topArea)) top = std::max(top, topArea.y() + topArea.height());
    if (s[3] > 0 && overlaps(bottomArea)) bottom = std::min(bottom, bottomArea.y());
  }
  return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

}  // namespace sorvane::platform
