/*
 * Filters version text character by character.
 */
#include "kexcondition/UlStringUtil.h"

#include "kexcondition/LoggedInput.h"

#include "HalvoLog/HalvoLog.h"

namespace halvo {

QString UlStringUtil::removeUnknownCahrs(const QString& value) {
  HLogDebug(QStringLiteral("Start removeUnknownCahrs:Value=%1").arg(LoggedInput::cut(value)));
  QString result;
  result.reserve(value.size());
  for (const QChar c : value) {
    // Kept characters close up over dropped ones, so separate numbers can merge: "10.4 build 7"
    // becomes "10.47".
    if (c == u'-' || c == u'.' || (c >= u'0' && c <= u'9')) result.append(c);
  }
  HLogDebug(QStringLiteral("End removeUnknownCahrs:result=%1").arg(LoggedInput::cut(result)));
  return result;
}

}  // namespace halvo
