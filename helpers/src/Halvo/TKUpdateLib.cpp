/*
 * Queries an update server in three modes and runs a local prompt between the queries. queryUpdate
 * sends the POST; queryNodeText adds the XPath read for the two modes whose answer is a single
 * value, while the information mode uses the body directly. checkAndGetUrl sets the order: version
 * check, information page, prompt, download address. It stops at the first failure or refusal,
 * except that a failed information query merely selects the simpler prompt. The class holds no
 * state; the prompt's answer travels through the files of HalvoViewOutputFile.
 */
#include "Halvo/TKUpdateLib.h"

#include "Halvo/HalvoViewOutputFile.h"
#include "Halvo/UpdateAnswerXml.h"

#include "Common/HalvoCommon.h"
#include "Common/HalvoException.h"
#include "Common/HalvoText.h"
#include "Common/Workspace.h"

#include "HalvoLog/HalvoLog.h"

#include <QFileInfo>
#include <QThread>
#include <QUrl>

namespace halvo {
namespace {

constexpr unsigned kScanModeInfo = 0;
constexpr unsigned kScanModeCheck = 1;
constexpr unsigned kScanModeAddress = 2;

// Passes the result on unchanged and logs an error's domain and code. The wrappers are nested: a
// transport failure in the version check of checkAndGetUrl is logged by queryUpdate, queryNodeText
// and checkAndGetUrl, so three such lines can mean one failure.
template <class T>
HalvoExpected<T> loggedDomain(HalvoExpected<T> result) {
  if (!result) {
    HLogSystem(QStringLiteral("Error domain: %1 - code: %2").arg(result.error().domain()).arg(result.error().code()));
  }
  return result;
}

// The update server and the download address it names must be https: certificates are always checked, so only then
// is the answer the maker's.
bool isHttps(const QUrl& url) { return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty(); }

// The full address goes to the log only; the returned error names just the kind of address.
HalvoError notHttps(const QString& what, const QString& address) {
  HLogSystem(QStringLiteral("Refused %1 (not https): ").arg(what) + address);
  return HalvoError::initError(HalvoError::kCode, QStringLiteral("The %1 is not https").arg(what));
}

// For an answer that parsed but lacks the wanted node. Parser and XPath errors keep their own
// domain and code.
HalvoError invalidResponse() {
  return HalvoError::initError(HalvoError::kCode, QStringLiteral("'Invald HTTP Response XML."));
}

// The text of the node `xpath` selects in the answer to a ScanMode 1 or 2 query.
HalvoExpected<QString> queryNodeText(const QString& url, const QString& productCode, const QString& displayVersion,
                                     const QString& suite, unsigned scanMode, const char* xpath) {
  const auto body = TKUpdateLib::queryUpdate(url, productCode, displayVersion, suite, scanMode);
  if (!body) return loggedDomain<QString>(fail(body.error()));
  const auto text = UpdateAnswerXml::firstNodeText(*body, xpath);
  // Two layers: the outer one is an error from parsing or from the query, the inner one is empty
  // when the path matched no node.
  if (!text) {
    HLogSystem(text.error().stage == UpdateAnswerXml::Stage::Parse ? "Failed Initialize Response XML."
                                                                    : "Invalid Response XML.");
    return fail(text.error().error);
  }
  if (!*text) {
    HLogSystem("'Boolean' is not found.");
    return fail(invalidResponse());
  }
  return **text;
}

Workspace& workspaceOf(const TKUpdateLib::PromptHost& host) {
  return host.workspace ? *host.workspace : Workspace::standard();
}

// Tests for null, not for empty: a folder set to "" is used as given, and the bundle path then
// starts at "/".
QString folderOf(const TKUpdateLib::PromptHost& host) {
  return host.folder.isNull() ? HalvoCommon::getExecutableDirectoryPath() : host.folder;
}

}  // namespace

QString TKUpdateLib::encodeUrl(const QString& text) {
  return HalvoText::percentEncodeKeepingAlphanumerics(text);
}

// Suite is inserted unencoded, so it must already be fit for a form body. For example, "AB-1",
// "1.2", suite "S" and mode 1 give "ProductCode=AB%2D1&Suite=S&DisplayVersion=1%2E2&ScanMode=1".
QString TKUpdateLib::createQuery(const QString& productCode, const QString& displayVersion, const QString& suite,
                                 unsigned scanMode) {
  // Concatenated, not arg()-formatted: the encoded values hold "%2D"-like sequences a later arg() would replace.
  return QStringLiteral("ProductCode=") + encodeUrl(productCode) + QStringLiteral("&Suite=") + suite +
         QStringLiteral("&DisplayVersion=") + encodeUrl(displayVersion) + QStringLiteral("&ScanMode=") +
         QString::number(scanMode);
}

HalvoExpected<QByteArray> TKUpdateLib::queryUpdate(const QString& url, const QString& productCode,
                                                   const QString& displayVersion, const QString& suite,
                                                   unsigned scanMode) {
  const QString query = createQuery(productCode, displayVersion, suite, scanMode);
  HLogInfo(QStringLiteral("Request Query : ") + query);
  // Comes before the request is built, so nothing is sent to a refused address.
  if (!isHttps(QUrl(url))) return loggedDomain<QByteArray>(fail(notHttps(QStringLiteral("update server address"), url)));
  ServerRequest request;
  request.url = QUrl(url);
  request.method = "POST";
  // A form body needs its type: without it Qt only warns and guesses.
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  request.body = query.toUtf8();
  // An error here is a transport failure; an empty optional inside a success means that no answer
  // came in time.
  const auto answer = HalvoCommon::synchroServerRequestWithRequest(request);
  if (!answer) {
    HLogSystem("Failed HTTP Request.");
    return loggedDomain<QByteArray>(fail(answer.error()));
  }
  // Nothing within the wait counts as status 0.
  const int status = *answer ? (*answer)->statusCode : 0;
  // Other success codes do not count: a 204 becomes an HTTP error with code 204.
  if (status == 200) return (*answer)->body;
  HLogSystem(QStringLiteral("HTTP Resonse is not OK > %1").arg(status));
  return loggedDomain<QByteArray>(fail(HalvoError::initHTTPError(status, QStringLiteral("HTTP Response is not OK"))));
}

HalvoExpected<bool> TKUpdateLib::checkUpdate(const QString& url, const QString& productCode,
                                             const QString& displayVersion, const QString& suite) {
  const auto text = queryNodeText(url, productCode, displayVersion, suite, kScanModeCheck, "root/Boolean");
  if (!text) return fail(text.error());
  // Compared without trimming or conversion, so "true", "01" and " 1" all mean that there is no
  // update, not an error.
  return *text == u"1";
}

QString TKUpdateLib::getUpdateInfoUrl(const QString& url, const QString& productCode, const QString& displayVersion,
                                      const QString& suite) {
  // Only text is built here: no request is sent, and the https test of queryUpdate is not applied.
  const QString address = url + u'?' + createQuery(productCode, displayVersion, suite, kScanModeInfo);
  HLogInfo(QStringLiteral("Request URL : %1").arg(address));
  return address;
}

HalvoExpected<bool> TKUpdateLib::checkUpdateInfo(const QString& url, const QString& productCode,
                                                 const QString& displayVersion, const QString& suite) {
  const auto body = queryUpdate(url, productCode, displayVersion, suite, kScanModeInfo);
  if (!body) return fail(body.error());
  // The value is never false: a page that does not exist shows up as an error, so callers have to
  // look at the error state.
  return true;
}

HalvoExpected<QString> TKUpdateLib::getUpdateInfo(const QString& url, const QString& productCode,
                                                  const QString& displayVersion, const QString& suite) {
  const auto body = queryUpdate(url, productCode, displayVersion, suite, kScanModeInfo);
  if (!body) return fail(body.error());
  const std::optional<QString> text = HalvoText::strictUtf8(*body);
  if (!text) return QString();
  // Null is reserved for a body that is not UTF-8, so an empty body has to be turned into a
  // non-null empty text.
  return text->isNull() ? QStringLiteral("") : *text;
}

HalvoExpected<QString> TKUpdateLib::getUpdateUrl(const QString& url, const QString& productCode,
                                                 const QString& displayVersion, const QString& suite) {
  auto address = queryNodeText(url, productCode, displayVersion, suite, kScanModeAddress, "root/String");
  // The address comes out of the server's answer and gets its own test. An empty String node is
  // refused here too, since it has no host; a failed query skips the test and is returned as it
  // is.
  if (address && !isHttps(QUrl(*address))) {
    return loggedDomain<QString>(fail(notHttps(QStringLiteral("download address"), *address)));
  }
  return address;
}

HalvoExpected<TKUpdateLib::PromptAnswers> TKUpdateLib::showLocalWindow(const QString& argument,
                                                                       const PromptHost& host) {
  const QString bundle = folderOf(host) + u'/' + kPromptBundleName;
  // A missing prompt returns here, before any answer file is touched.
  if (!QFileInfo::exists(bundle)) {
    HLogSystem(QStringLiteral("%1not found").arg(kPromptBundleName));
    return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("Module not found")));
  }
  // An answer left by an earlier run whose reader died must not count as this user's answer.
  HalvoViewOutputFile::removeAnswerFiles();
  // The outcome is held back, and exceptions are turned into errors, because leaving at this point
  // would skip the reads below that also delete the answer files.
  const auto ran = HalvoException::guard(HalvoException::LogStyle::Labelled, [&]() -> HalvoExpected<int> {
    return workspaceOf(host).openApplicationAndWait(bundle, {argument});
  });
  // The test also keeps a negative pause away from the unsigned cast, which would turn it into an
  // enormous sleep.
  if (host.pause.count() > 0) QThread::msleep(static_cast<unsigned long>(host.pause.count()));
  PromptAnswers answers;
  answers.errorOutput = HalvoViewOutputFile::loadErrorFile();
  answers.normalOutput = HalvoViewOutputFile::loadOutputFile();
  if (!ran) return fail(ran.error());
  return answers;
}

HalvoExpected<bool> TKUpdateLib::showUpdateInfo(bool hasInfo, const PromptHost& host) {
  const auto answers = showLocalWindow(hasInfo ? kLocalUpdateWindow : kSimpleLocalUpdateWindow, host);
  if (!answers) {
    answers.error().logToSystemLog();
    return fail(answers.error());
  }
  // Only the number 10 means consent. A prompt that quits without writing a file yields the empty
  // text, which reads as 0 and so counts as declining; its exit status plays no part.
  const bool update = HalvoText::leadingInteger(answers->normalOutput) == kUpdateAnswer;
  HLogInfo(update ? "Do Update." : "Cancel Update.");
  return update;
}

HalvoExpected<std::optional<QString>> TKUpdateLib::checkAndGetUrl(const QString& url, const QString& productCode,
                                                                  const QString& displayVersion,
                                                                  const QString& suite, const PromptHost& host) {
  using Result = HalvoExpected<std::optional<QString>>;
  const auto isUpdate = checkUpdate(url, productCode, displayVersion, suite);
  if (!isUpdate) return loggedDomain<std::optional<QString>>(fail(isUpdate.error()));
  // A success that carries no address, which callers must tell apart from an error.
  if (!*isUpdate) return Result(std::nullopt);
  const auto hasInfo = checkUpdateInfo(url, productCode, displayVersion, suite);
  // An error of the information query is not passed on: it counts as no page, and the user is
  // still asked.
  const auto update = showUpdateInfo(hasInfo && *hasInfo, host);
  if (!update) return loggedDomain<std::optional<QString>>(fail(update.error()));
  if (!*update) return Result(std::nullopt);
  // Requested only after consent, so a user who declines causes no address query.
  const auto address = getUpdateUrl(url, productCode, displayVersion, suite);
  if (!address) return loggedDomain<std::optional<QString>>(fail(address.error()));
  return Result(std::optional<QString>(*address));
}

}  // namespace halvo
