#pragma once
// The part of a window that no window above it covers, as one rectangle a picture can be cut to: the largest band
// of whole rows or whole columns of the window that none of the covering windows reaches. A picture of the window
// taken from the screen holds the pixels of whatever lies above it; only this band is the window's own.

#include <QRect>

#include <vector>

namespace sorvane::delivery {

// In screen pixels, inside `frame`; the whole frame when nothing covers it, an empty rectangle when every row and
// every column is covered somewhere.
QRect uncoveredBand(const QRect& frame, const std::vector<QRect>& above);

}  // namespace sorvane::delivery
