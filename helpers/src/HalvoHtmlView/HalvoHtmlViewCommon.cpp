/*
 * Shows the error alert and turns a page's start request into a running program. A start request
 * passes through up to three stages: the parameter text is parsed, the identifier is looked up
 * among the installed entries, and the entry is launched. The first stage that fails ends the
 * request with false and a log line, and no later stage runs. The class keeps no state, so calls
 * do not depend on each other.
 */
#include "HalvoHtmlView/HalvoHtmlViewCommon.h"

#include "HalvoHtmlView/DesktopEntryLauncher.h"
#include "HalvoHtmlView/LocalizedText.h"
#include "HalvoLog/HalvoLog.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace halvo {
namespace {

void runAlert(const QString& text) {
  QMessageBox alert;
  alert.setText(LocalizedText::text(QStringLiteral("HalvoHtmlViewTitle")));
  alert.setInformativeText(text);
  const QIcon icon = QApplication::windowIcon();
  // Without an application icon the box is left as it is rather than given an empty pixmap.
  if (!icon.isNull()) alert.setIconPixmap(icon.pixmap(64, 64));
  alert.addButton(LocalizedText::text(QStringLiteral("HalvoOK")), QMessageBox::AcceptRole);
  // Runs a nested event loop, so other events of the main thread are still handled while the alert
  // is open.
  alert.exec();
}

// The parameter text as a list of texts; no value (logged as a parse error) when it is not a JSON array of texts.
std::optional<QStringList> parseParams(const QString& jsonParamStr) {
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(jsonParamStr.toUtf8(), &parseError);
  int code = static_cast<int>(parseError.error);
  QString domain = QStringLiteral("QJsonParseError");
  if (parseError.error == QJsonParseError::NoError) {
    if (document.isArray()) {
      QStringList params;
      const QJsonArray array = document.array();
      for (const QJsonValue& value : array) {
        // Stopping at the first non-text leaves the list shorter than the array, which the size
        // check below turns into a failure: ["a", 1] gives 1 against 2. An empty array gives 0
        // against 0 and is a valid empty list.
        if (!value.isString()) break;
        params << value.toString();
      }
      if (params.size() == array.size()) return params;
    }
    // The text was valid JSON but not a list of texts, so the parser has no error to report and
    // the log gets this domain and code instead.
    domain = QStringLiteral("HalvoErrorDomain");
    code = 7;
  }
  HLogSystem(QStringLiteral("JSON Parse Error: error.domain=%1,error.code=%2").arg(domain).arg(code));
  return std::nullopt;
}

}  // namespace

void HalvoHtmlViewCommon::showErrorAlert(const QString& text) {
  // The main thread must show the alert directly: a blocking queued call to its own thread would
  // wait for itself forever.
  if (QThread::currentThread() == qApp->thread()) {
    runAlert(text);
    return;
  }
  QMetaObject::invokeMethod(qApp, [text] { runAlert(text); }, Qt::BlockingQueuedConnection);
}

std::optional<QString> HalvoHtmlViewCommon::copyAppPathForBundleIdentifier(const QString& bundleId) {
  const auto entry = DesktopEntryLauncher::find(bundleId);
  if (!entry) return std::nullopt;
  return entry->filePath;
}

// The parameters are parsed before the application is looked up, so a malformed text fails even
// for an installed application. An empty text and "[]" both start it without arguments.
bool HalvoHtmlViewCommon::startupApplicationParamJson(const QString& bundleId, const QString& jsonParamStr) {
  HLogInfo(QStringLiteral("START startupApplicationParamJson: bundleId=%1, jsonParamStr=%2").arg(bundleId, jsonParamStr));
  QStringList params;
  if (!jsonParamStr.isEmpty()) {
    auto parsed = parseParams(jsonParamStr);
    if (!parsed) {
      HLogInfo("END startupApplicationParamJson: result=NO");
      return false;
    }
    params = std::move(*parsed);
  }
  const bool result = startupApplication(bundleId, params);
  HLogInfo(QStringLiteral("END startupApplicationParamJson: result=%1").arg(result ? 1 : 0));
  return result;
}

bool HalvoHtmlViewCommon::startupApplication(const QString& bundleId, const QStringList& params) {
  if (bundleId.isEmpty()) {
    HLogInfo("END startupApplication bundleId empty: result=NO");
    return false;
  }
  const auto entry = DesktopEntryLauncher::find(bundleId);
  // A malformed identifier ends here too, since find() gives no value for it.
  if (!entry) {
    HLogSystem("paths fail or empty");
    HLogInfo("END startupApplication app not found: result=NO");
    return false;
  }
  HLogDebug(QStringLiteral("appPath=%1").arg(entry->filePath));
  const auto pid = DesktopEntryLauncher::launch(*entry, params);
  if (!pid) HLogSystem(QStringLiteral("Error: %1").arg(pid.error().description()));
  HLogInfo(QStringLiteral("END startupApplication: result=%1").arg(pid ? 1 : 0));
  // True means that the process was started, not that it went on to run successfully.
  return static_cast<bool>(pid);
}

}  // namespace halvo
