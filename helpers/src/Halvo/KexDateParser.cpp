/*
 * Weights the four parts of a colon-separated span and adds them up, saturating where the result
 * would not fit.
 */
#include "Halvo/KexDateParser.h"

#include "Common/HalvoText.h"

#include "HalvoLog/HalvoLog.h"

#include <QString>

#include <algorithm>
#include <array>
#include <limits>

namespace halvo {
namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

int64_t clampToInt32(int64_t value) { return std::clamp(value, kInt32Min, kInt32Max); }

}  // namespace

int32_t KexDateParser::repeatSpanTime(QStringView text) {
  // Empty parts are kept, so "::5:" still has four and gives 300.
  const auto parts = text.split(u':');
  if (parts.size() != 4) {
    HLogSystem(QStringLiteral("Error : %1 format is different").arg(text));
    return 0;
  }
  static constexpr std::array<int64_t, 4> kSecondsPer{86400, 3600, 60, 1};
  // Each term is at most 2^31 × 86400 in size, so the sum of four cannot overflow 64 bits.
  int64_t total = 0;
  for (size_t i = 0; i < kSecondsPer.size(); ++i) {
    // "1:2:3:4" gives 86400 + 7200 + 180 + 4 = 93784.
    total += clampToInt32(HalvoText::leadingInteger(parts[static_cast<qsizetype>(i)])) * kSecondsPer[i];
  }
  // 25000 days are 2160000000 seconds, which comes back as 2147483647.
  return static_cast<int32_t>(clampToInt32(total));
}

}  // namespace halvo
