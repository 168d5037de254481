/*
 * Wraps HandOverText for the updater and turns its errors and exceptions into log entries, so
 * callers see only a text, an empty text or no value. Reading consumes the file, so an instruction
 * is not found again at the next start.
 */
#include "HalvoUpdate/HalvoUpdateCombinationFile.h"

#include "Common/HalvoException.h"
#include "Common/HandOverText.h"

#include "HalvoLog/HalvoLog.h"

#include <exception>

namespace halvo {
namespace {

void logError(const HalvoError& error) {
  error.logToSystemLog();
}

}  // namespace

std::optional<QString> HalvoUpdateCombinationFile::loadFile(const QString& path) {
  try {
    const auto read = HandOverText::read(path, /*deleteAfterRead=*/true);
    if (!read) {
      HLogSystem("Failed load file.");
      logError(read.error());
      return std::nullopt;
    }
    // The result has two layers: the outer one holds a text or an error, the inner one is empty
    // when there is no acceptable file.
    if (!read->has_value()) {
      HLogSystem("File not found.");
      return QString();
    }
    return **read;
  } catch (const HalvoException& e) {
    e.logToSystemLog(HalvoException::LogStyle::Bare);
  } catch (const std::exception& e) {
    HLogSystem(QStringLiteral("std::exception"));
    HLogSystem(QString::fromLocal8Bit(e.what()));
  }
  // Reached only after one of the handlers above has logged an exception.
  return std::nullopt;
}

void HalvoUpdateCombinationFile::saveFile(const QString& text, const QString& path) {
  if (auto written = HandOverText::write(path, text); !written) {
    HLogSystem("Failed write file.");
    logError(written.error());
  }
}

}  // namespace halvo
