#pragma once
// The update check client: asks the maker's update server whether a newer version exists, lets the user decide
// in the update prompt (HalvoView.app) and, on consent, fetches the download address.
//
// Every query is a form-encoded POST to the server address with the body
//   ProductCode=<encoded>&Suite=<as is>&DisplayVersion=<encoded>&ScanMode=<0|1|2>
// and the answer kinds by ScanMode:
//   0  any body with status 200: an information page exists; "<server>?<query>" is its address
//   1  <root><Boolean>1</Boolean></root>: a newer version exists (any other text: none)
//   2  <root><String>address</String></root>: the download address
//
//   auto address = TKUpdateLib::checkAndGetUrl(settings.updateServerUrl(), info.productCode(),
//                                              info.displayVersion(), info.suite());
//   if (!address) report(address.error()); else if (*address) download(**address);
//
// Every method is synchronous: a query blocks for up to 10 s (the blocking request, which needs a
// QCoreApplication), the prompt until it has quit plus 0.5 s. Errors are logged to the system log as they occur.
//
// Errors:
//   transport failure                 the blocking request's error
//   no answer within 10 s             HalvoHTTPErrorDomain, code 0
//   status other than 200             HalvoHTTPErrorDomain, code = status, "HTTP Response is not OK"
//   answer not XML, or invalid        UpdateAnswerXml's parser error
//   no Boolean / String node          HalvoErrorDomain 7 "'Invald HTTP Response XML."
//   HalvoView.app missing             HalvoErrorDomain 7 "Module not found"

#include "Common/HalvoError.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <optional>

namespace halvo {

class Workspace;

// Where and how the update prompt runs. The defaults are the product's: Workspace::standard(), the folder that
// HalvoCommon::getExecutableDirectoryPath() gives, and a pause of 0.5 s before the answers are read.
struct UpdatePromptHost {
  Workspace* workspace = nullptr;
  QString folder;
  std::chrono::milliseconds pause{500};
};

class TKUpdateLib {
 public:
  static inline const QString kPromptBundleName = QStringLiteral("HalvoView.app");
  static inline const QString kLocalUpdateWindow = QStringLiteral("LocalUpdateWindow");
  static inline const QString kSimpleLocalUpdateWindow = QStringLiteral("SimpleLocalUpdateWindow");
  // The prompt's answer that means "update".
  static constexpr int64_t kUpdateAnswer = 10;

  using PromptHost = UpdatePromptHost;

  struct PromptAnswers {
    QString normalOutput;
    QString errorOutput;
  };

  // Form encoding of a value: letters, marks and numbers kept, everything else %XX per UTF-8 byte.
  static QString encodeUrl(const QString& text);
  static QString createQuery(const QString& productCode, const QString& displayVersion, const QString& suite,
                             unsigned scanMode);

  // The body of a status-200 answer (possibly empty).
  static HalvoExpected<QByteArray> queryUpdate(const QString& url, const QString& productCode,
                                               const QString& displayVersion, const QString& suite,
                                               unsigned scanMode);
  // True when the ScanMode 1 answer's Boolean text is exactly "1".
  static HalvoExpected<bool> checkUpdate(const QString& url, const QString& productCode,
                                         const QString& displayVersion, const QString& suite);
  // "<url>?<ScanMode 0 query>", whatever the url already holds.
  static QString getUpdateInfoUrl(const QString& url, const QString& productCode, const QString& displayVersion,
                                  const QString& suite);
  // True when the ScanMode 0 query is answered with status 200 (an empty body counts).
  static HalvoExpected<bool> checkUpdateInfo(const QString& url, const QString& productCode,
                                             const QString& displayVersion, const QString& suite);
  // The ScanMode 0 answer as text; a null text when the body is not UTF-8.
  static HalvoExpected<QString> getUpdateInfo(const QString& url, const QString& productCode,
                                              const QString& displayVersion, const QString& suite);
  // The ScanMode 2 answer's String text.
  static HalvoExpected<QString> getUpdateUrl(const QString& url, const QString& productCode,
                                             const QString& displayVersion, const QString& suite);

  // The whole chain: a newer version? an information page? the user's choice, then the download address. No
  // value and no error when there is nothing newer or the user did not choose to update.
  static HalvoExpected<std::optional<QString>> checkAndGetUrl(const QString& url, const QString& productCode,
                                                              const QString& displayVersion, const QString& suite,
                                                              const PromptHost& host = {});

  // Runs HalvoView.app with the one argument and waits until it has quit; then both answer files are read (and
  // deleted). Answer files left from an earlier run are deleted before the prompt starts. A failure to run the
  // prompt is returned after the answers have been read all the same.
  static HalvoExpected<PromptAnswers> showLocalWindow(const QString& argument, const PromptHost& host = {});
  // True when the user chose to update in the prompt ("LocalUpdateWindow" when `hasInfo`, else
  // "SimpleLocalUpdateWindow").
  static HalvoExpected<bool> showUpdateInfo(bool hasInfo, const PromptHost& host = {});
};

}  // namespace halvo
