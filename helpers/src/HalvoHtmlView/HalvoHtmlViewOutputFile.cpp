/*
 * Writes and reads the two hand-over files through which the window answers its caller. Saving
 * composes a JSON object and passes it to HandOverText; loading takes the text back and runs it
 * through parseJson(), which turns every unusable input into the default result. Loading a result
 * therefore never reports an error to its caller, while the save, delete and error-file methods
 * return theirs. The paths and keys are shared constants, so the writing and the reading side
 * cannot drift apart.
 */
#include "HalvoHtmlView/HalvoHtmlViewOutputFile.h"

#include "Common/HalvoCommon.h"
#include "Common/HandOverText.h"
#include "HalvoHtmlView/TextValue.h"
#include "HalvoLog/HalvoLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace halvo {
namespace {

void logError(const QString& prefix, const HalvoError& error) {
  HLogSystem(QStringLiteral("%1%2 code : %3").arg(prefix, error.domain()).arg(error.code()));
}

}  // namespace

HalvoExpected<void> HalvoHtmlViewOutputFile::saveHtmlViewResultFile(int resultCode, bool checkBoxValue) {
  HLogDebug("START");
  // Both values are written as texts, not as JSON numbers or booleans: result code 1 with a ticked
  // box gives "1" under both keys.
  const QVariantMap contents{
      {kResultCodeKey, QString::number(resultCode)},
      {kNoReviewCheckKey, QString::number(checkBoxValue ? 1 : 0)},
  };
  auto json = HalvoCommon::composeJson(contents);
  // Returns before the file is touched, so a failed composition does not replace an earlier
  // result.
  if (!json) return fail(json.error());
  auto saved = HandOverText::saveFile(kOutputFilePath, *json);
  HLogDebug("END");
  return saved;
}

HalvoHtmlViewResult HalvoHtmlViewOutputFile::loadHtmlViewResultFileAndDelete(bool deletingFlag) {
  HLogInfo(QStringLiteral("deletingFlag=%1").arg(deletingFlag ? 1 : 0));
  // The flag goes to the loading step, ahead of parsing, so the deletion does not depend on
  // whether the text turns out to be valid.
  const auto text = HandOverText::loadFile(kOutputFilePath, deletingFlag);
  if (!text) {
    logError(QStringLiteral("Error : "), text.error());
    HLogInfo(QStringLiteral("ResultCode=%1").arg(HalvoHtmlViewResult::kResultNone));
    // The default-constructed result carries kResultNone and an unticked box.
    return {};
  }
  return parseJson(*text);
}

HalvoHtmlViewResult HalvoHtmlViewOutputFile::parseJson(const QString& text) {
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
  // Two different failures meet here. For a text such as "[1]" the parser reports no error, so the
  // reason and the code are supplied by hand; for broken JSON both come from the parser.
  if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
    const QString reason = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                        : QStringLiteral("not a JSON object");
    const int code = parseError.error != QJsonParseError::NoError ? static_cast<int>(parseError.error)
                                                                  : static_cast<int>(HalvoError::kCode);
    HLogSystem(QStringLiteral("Error : %1 code : %2").arg(reason, QString::number(code)));
    HLogInfo(QStringLiteral("ResultCode=%1").arg(HalvoHtmlViewResult::kResultNone));
    return {};
  }
  const QJsonObject object = document.object();
  HalvoHtmlViewResult result;
  // A missing key reads as 0, so an empty object gives kResultClose and not kResultNone.
  result.resultCode = TextValue::intValue(object.value(kResultCodeKey).toVariant());
  result.noReviewCheck = TextValue::boolValue(object.value(kNoReviewCheckKey).toVariant());
  HLogInfo(QStringLiteral("ResultCode=%1,NoReviewCheck=%2").arg(result.resultCode).arg(result.noReviewCheck ? 1 : 0));
  HLogInfo(QStringLiteral("resultCode=%1").arg(result.resultCode));
  return result;
}

HalvoExpected<void> HalvoHtmlViewOutputFile::deleteHtmlViewResultFile() {
  return HandOverText::deleteFile(kOutputFilePath);
}

HalvoExpected<void> HalvoHtmlViewOutputFile::saveErrorFile(const QString& text) {
  auto saved = HandOverText::saveFile(kErrorFilePath, text);
  // The failure is logged here and also returned, so a caller can react without logging it again.
  if (!saved) logError(QStringLiteral("Error saveErrorFile: "), saved.error());
  return saved;
}

HalvoExpected<QString> HalvoHtmlViewOutputFile::loadErrorFileAndDelete() {
  // Deletion is always requested here, unlike for the result file, so that one error text is not
  // read twice.
  auto text = HandOverText::loadFile(kErrorFilePath, true);
  if (!text) logError(QStringLiteral("Error loadErrorFileAndDelete: "), text.error());
  return text;
}

}  // namespace halvo
