#pragma once
// The message window's answer to its caller, in fixed files of the shared temporary folder (both go through
// HandOverText, see there):
//
//   /tmp/halvohtmlview-out  a JSON object {"HalvoHtmlViewResultCode": "0"|"1", "NoReviewCheck": "0"|"1"}; the
//                           program writes it when the page ends the message and leaves it in place.
//   /tmp/halvohtmlview-err  a text for the caller; offered to callers, never written by the program itself.
//
// Every operation runs on the calling thread; failures are logged to the system log.

#include "Common/HalvoError.h"
#include "HalvoHtmlView/HalvoHtmlViewResult.h"

#include <QString>

namespace halvo {

class HalvoHtmlViewOutputFile {
 public:
  static inline const QString kOutputFilePath = QStringLiteral("/tmp/halvohtmlview-out");
  static inline const QString kErrorFilePath = QStringLiteral("/tmp/halvohtmlview-err");
  static inline const QString kResultCodeKey = QStringLiteral("HalvoHtmlViewResultCode");
  static inline const QString kNoReviewCheckKey = QStringLiteral("NoReviewCheck");

  static HalvoExpected<void> saveHtmlViewResultFile(int resultCode, bool checkBoxValue);
  // Reads the result file, deleting it only with `deletingFlag`; resultCode 3 when there is no valid result.
  static HalvoHtmlViewResult loadHtmlViewResultFileAndDelete(bool deletingFlag);
  // A JSON object as above; anything else (the empty text, null, a list) gives resultCode 3. Missing keys read as
  // 0 and false.
  static HalvoHtmlViewResult parseJson(const QString& text);
  // Removes a result file left by an earlier run, so that it is never taken for this run's answer.
  static HalvoExpected<void> deleteHtmlViewResultFile();

  static HalvoExpected<void> saveErrorFile(const QString& text);
  // The error file's text (empty when it is missing); the file is deleted.
  static HalvoExpected<QString> loadErrorFileAndDelete();
};

}  // namespace halvo
