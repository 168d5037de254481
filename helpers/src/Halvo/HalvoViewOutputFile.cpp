#include "Halvo/HalvoViewOutputFile.h"

#include "Common/HalvoText.h"
#include "Common/HandOverFile.h"

#include "HalvoLog/HalvoLog.h"


namespace halvo {
namespace {

void logError(const QString& what, const HalvoError& error) {
  HLogSystem(what);
  error.logToSystemLog();
}

}  // namespace

HalvoExpected<void> HalvoViewOutputFile::saveFile(const QString& path, const QString& text) {
  auto written = HandOverFile::write(path, text.toUtf8());
  if (!written) logError(QStringLiteral("Failed write file."), written.error());
  return written;
}

QString HalvoViewOutputFile::loadFile(const QString& path) {
  const auto bytes = HandOverFile::read(path);
  if (bytes && !*bytes) {
    HLogSystem("File not found.");
    return QStringLiteral("");
  }
  QString text;
  if (!bytes) {
    logError(QStringLiteral("Failed load file."), bytes.error());
  } else {
    const std::optional<QString> decoded = HalvoText::strictUtf8(**bytes);
    if (!decoded) {
      logError(QStringLiteral("Failed load file."),
               HalvoError::initError(HalvoError::kCode, QStringLiteral("File is not UTF-8 text.")));
    } else {
      text = decoded->isNull() ? QStringLiteral("") : *decoded;
    }
  }
  if (auto removed = HandOverFile::remove(path); !removed) {
    logError(QStringLiteral("Failed file remove."), removed.error());
  }
  return text;
}

void HalvoViewOutputFile::removeAnswerFiles() {
  for (const QString& path : {kErrorPath, kOutputPath}) {
    if (auto removed = HandOverFile::remove(path); !removed) {
      logError(QStringLiteral("Failed file remove."), removed.error());
    }
  }
}

}  // namespace halvo
