#pragma once
// How a message ended, as read back from the result file.

namespace halvo {

struct HalvoHtmlViewResult {
  static constexpr int kResultClose = 0;
  static constexpr int kResultAbort = 1;
  // No valid result: the file is missing, unreadable, not JSON or not a JSON object.
  static constexpr int kResultNone = 3;

  int resultCode = kResultNone;
  bool noReviewCheck = false;

  bool operator==(const HalvoHtmlViewResult&) const = default;
};

}  // namespace halvo
