/*
 * Shows the download alerts, looks up their texts and derives a file name from an address. Each
 * alert function only picks text keys and an icon; runAlert builds the box and blocks in its own
 * event loop until it is dismissed. encordingFilePath works on text alone and touches no file. It
 * cuts out the last component, decodes it and then cleans it, an order that keeps an escaped slash
 * from adding a path component.
 */
#include "HalvoDownload/HalvoDownloadUtil.h"

#include "Common/HalvoCommon.h"
#include "Common/HalvoText.h"
#include "Common/StringTable.h"

#include "HalvoLog/HalvoLog.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace halvo {
namespace {

const QString kDefaultName = QStringLiteral("download");

// How an alert shows its icon: the application's own icon or a standard image by name.
enum class AlertIcon { Application, Error, Downloaded };

// The pressed button is not reported back, so a label such as the one for opening is only wording:
// nothing is opened here.
void runAlert(const QString& messageKey, const QString& buttonKey, const QString& informativeKey, AlertIcon icon) {
  HLogDebug("START");
  QMessageBox alert;
  alert.setObjectName(HalvoDownloadUtil::kAlertObjectName);
  // Window managers show a title; the program's name says whose alert it is.
  alert.setWindowTitle(QGuiApplication::applicationDisplayName());
  alert.setText(HalvoDownloadUtil::localizedString(messageKey));
  if (!informativeKey.isEmpty()) alert.setInformativeText(HalvoDownloadUtil::localizedString(informativeKey));
  switch (icon) {
    case AlertIcon::Application: {
      const QIcon appIcon = QApplication::windowIcon();
      // Without an application icon the alert is shown with no icon at all.
      if (!appIcon.isNull()) alert.setIconPixmap(appIcon.pixmap(64, 64));
      break;
    }
    case AlertIcon::Error:
      alert.setIcon(QMessageBox::Critical);
      break;
    case AlertIcon::Downloaded:
      alert.setIcon(QMessageBox::Information);
      break;
  }
  alert.addButton(HalvoDownloadUtil::localizedString(buttonKey), QMessageBox::AcceptRole);
  alert.exec();
  HLogDebug("END");
}

}  // namespace

void HalvoDownloadUtil::showDownloadSuccessAlert() {
  runAlert(QStringLiteral("HalvoFileDownloadSuccess_Message"), QStringLiteral("HalvoDownloadButtonName_OPEN"), {},
           AlertIcon::Application);
}

void HalvoDownloadUtil::showDownloadFailedAlert() {
  runAlert(QStringLiteral("HalvoFileDownloadError_Message"), QStringLiteral("HalvoDownloadButtonName_OK"),
           QStringLiteral("HalvoFileDownloadError_Informative"), AlertIcon::Error);
}

void HalvoDownloadUtil::showUpdateDownloadSuccessAlert() {
  runAlert(QStringLiteral("HalvoUpdateDownloadSuccess_Message"), QStringLiteral("HalvoDownloadButtonName_OPEN"), {},
           AlertIcon::Downloaded);
}

void HalvoDownloadUtil::showUnzipFailedAlert() {
  runAlert(QStringLiteral("HalvoUnzipFailed_Message"), QStringLiteral("HalvoDownloadButtonName_OK"),
           QStringLiteral("HalvoUnzipFailed_Informative"), AlertIcon::Error);
}

void HalvoDownloadUtil::showUpdaterStartupFailedAlert() {
  runAlert(QStringLiteral("HalvoUpdaterStartupError_Message"), QStringLiteral("HalvoDownloadButtonName_OK"), {},
           AlertIcon::Error);
}

std::optional<QString> HalvoDownloadUtil::encordingFilePath(const QString& urlString) {
  HLogDebug("START");
  const QString last = urlString.mid(urlString.lastIndexOf(u'/') + 1);
  // Every escape must be "%" and two hex digits; the decoded bytes must be UTF-8.
  auto hexValue = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Bytes are gathered first and decoded together, because one character may span several escapes:
  // "%C3%A9" is two bytes but one letter.
  QByteArray bytes;
  const QByteArray utf8 = last.toUtf8();
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    if (utf8[i] != '%') {
      bytes += utf8[i];
      continue;
    }
    // A position past the end counts as a bad digit, so a cut-off escape such as "abc%4" gives no
    // value instead of reading beyond the array.
    const int high = i + 1 < utf8.size() ? hexValue(utf8[i + 1]) : -1;
    const int low = i + 2 < utf8.size() ? hexValue(utf8[i + 2]) : -1;
    if (high < 0 || low < 0) {
      HLogDebug("END");
      return std::nullopt;
    }
    // "%41" gives 4 * 16 + 1 = 65, the letter "A". The decoded byte is not examined again, so
    // "%2541" becomes "%41" and not "A".
    bytes += static_cast<char>(high * 16 + low);
    i += 2;
  }
  std::optional<QString> decoded = HalvoText::strictUtf8(bytes);
  if (!decoded) {
    HLogDebug("END");
    return std::nullopt;
  }
  QString name = std::move(*decoded);
  name.replace(u'/', u'_').replace(QChar(u'\0'), u'_');
  // Tested after decoding, so "%2E%2E" is caught like "..". An address ending in "/" has an empty
  // last component and also gets the default name.
  if (name.isEmpty() || name == u"." || name == u"..") name = kDefaultName;
  HLogDebug("END");
  return name;
}

bool HalvoDownloadUtil::isNilOrEmptyString(const QVariant& value) {
  HLogInfo(QStringLiteral("Start isNilOrEmptyString: targetStr=%1").arg(value.toString()));
  return HalvoCommon::isNilOrEmptyString(value);
}

QString HalvoDownloadUtil::localizedString(const QString& key) {
  // Loaded on the first call and kept for the life of the program; C++ makes this initialization
  // happen once even with several threads.
  static const StringTable table = StringTable::load(QStringLiteral(":/HalvoDownload/Localizable.json"));
  return table.text(key);
}

}  // namespace halvo
