#include "src/delivery/UncoveredArea.h"

#include <utility>

namespace sorvane::delivery {

namespace {

// The longest run of indices in [0, size) that no [begin, end) of `blocked` holds: its begin and length.
std::pair<int, int> longestFreeRun(int size, const std::vector<std::pair<int, int>>& blocked) {
  std::vector<bool> taken(static_cast<size_t>(size), false);
  for (const auto& [begin, end] : blocked)
    for (int i = begin; i < end; ++i) taken[static_cast<size_t>(i)] = true;
  int bestBegin = 0, bestLength = 0, runBegin = 0;
  for (int i = 0; i <= size; ++i) {
    if (i < size && !taken[static_cast<size_t>(i)]) continue;
    if (i - runBegin > bestLength) {
      bestBegin = runBegin;
      bestLength = i - runBegin;
    }
    runBegin = i + 1;
  }
  return {bestBegin, bestLength};
}

}  // namespace

QRect uncoveredBand(const QRect& frame, const std::vector<QRect>& above) {
  if (frame.isEmpty()) return {};
  std::vector<std::pair<int, int>> rows, columns;
  for (const QRect& other : above) {
    const QRect covered = other.intersected(frame);
    if (covered.isEmpty()) continue;
    rows.emplace_back(covered.top() - frame.top(), covered.bottom() + 1 - frame.top());
    columns.emplace_back(covered.left() - frame.left(), covered.right() + 1 - frame.left());
  }
  if (rows.empty()) return frame;
  const auto [rowBegin, rowCount] = longestFreeRun(frame.height(), rows);
  const auto [columnBegin, columnCount] = longestFreeRun(frame.width(), columns);
  const qint64 rowArea = qint64(rowCount) * frame.width(), columnArea = qint64(columnCount) * frame.height();
  if (rowArea == 0 && columnArea == 0) return {};
  if (rowArea >= columnArea) return QRect(frame.left(), frame.top() + rowBegin, frame.width(), rowCount);
  return QRect(frame.left() + columnBegin, frame.top(), columnCount, frame.height());
}

}  // namespace sorvane::delivery
