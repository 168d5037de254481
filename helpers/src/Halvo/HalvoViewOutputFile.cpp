/*
 * Moves short texts between processes through files, leaving the file access to HandOverText and
 * adding the log lines. Reading takes the text away, and removeAnswerFiles clears both files
 * unread.
 */
#include "Halvo/HalvoViewOutputFile.h"

#include "Common/HandOverText.h"

#include "HalvoLog/HalvoLog.h"

namespace halvo {
namespace {

void logError(const QString& what, const HalvoError& error) {
  HLogSystem(what);
  error.logToSystemLog();
}

}  // namespace

HalvoExpected<void> HalvoViewOutputFile::saveFile(const QString& path, const QString& text) {
  auto written = HandOverText::write(path, text);
  if (!written) logError(QStringLiteral("Failed write file."), written.error());
  return written;
}

QString HalvoViewOutputFile::loadFile(const QString& path) {
  const auto text = HandOverText::read(path);
  // Success without a text means there is no file, so nothing is left to delete.
  if (text && !*text) {
    HLogSystem("File not found.");
    return QStringLiteral("");
  }
  if (!text) logError(QStringLiteral("Failed load file."), text.error());
  if (auto removed = HandOverText::remove(path); !removed) {
    logError(QStringLiteral("Failed file remove."), removed.error());
  }
  // After a failed read this is a null QString, which isNull() tells from the empty text above.
  return text ? **text : QString();
}

void HalvoViewOutputFile::removeAnswerFiles() {
  for (const QString& path : {kErrorPath, kOutputPath}) {
    if (auto removed = HandOverText::remove(path); !removed) {
      logError(QStringLiteral("Failed file remove."), removed.error());
    }
  }
}

}  // namespace halvo
