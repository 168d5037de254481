/*
 * Leaves short text alone and ends cut text with the original length.
 */
#include "kexcondition/LoggedInput.h"

namespace halvo {

QString LoggedInput::cut(const QString& text) {
  if (text.size() <= kMaxLength) return text;
  return text.left(kMaxLength) + QStringLiteral("… (%1 characters)").arg(text.size());
}

}  // namespace halvo
