#include "HalvoUpdate/HalvoUpdateCombinationFile.h"

#include "Common/HalvoText.h"
#include "Common/HalvoException.h"
#include "Common/HandOverFile.h"

#include "HalvoLog/HalvoLog.h"


#include <exception>

namespace halvo {
namespace {

void logError(const HalvoError& error) {
  error.logToSystemLog();
}

}  // namespace

std::optional<QString> HalvoUpdateCombinationFile::loadFile(const QString& path) {
  std::optional<QString> text = QString();
  try {
    const auto read = HandOverFile::read(path, /*deleteAfterRead=*/true);
    if (!read) {
      HLogSystem("Failed load file.");
      logError(read.error());
      return std::nullopt;
    }
    if (!read->has_value()) {
      HLogSystem("File not found.");
      return text;
    }
    const std::optional<QString> decoded = HalvoText::strictUtf8(**read);
    if (decoded) text = *decoded;
    if (!decoded) {
      HLogSystem("Failed load file.");
      logError(HalvoError::initError(HalvoError::kCode, QStringLiteral("File is not UTF-8 text.")));
      return std::nullopt;
    }
  } catch (const HalvoException& e) {
    e.logToSystemLog(HalvoException::LogStyle::Bare);
    text.reset();
  } catch (const std::exception& e) {
    HLogSystem(QStringLiteral("std::exception"));
    HLogSystem(QString::fromLocal8Bit(e.what()));
    text.reset();
  }
  return text;
}

void HalvoUpdateCombinationFile::saveFile(const QString& text, const QString& path) {
  if (auto written = HandOverFile::write(path, text.toUtf8()); !written) {
    HLogSystem("Failed write file.");
    logError(written.error());
  }
}

}  // namespace halvo
