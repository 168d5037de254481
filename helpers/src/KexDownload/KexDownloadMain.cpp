// KexDownload <package URL> <folder>: fetches the message package into <folder>/Kex.zip and extracts it there.
// Exit status: 0 a package was there after the download and was extracted; 1 not exactly two arguments; 2 no
// package; 3 the package did not extract. A package answered with status 200 replaces the earlier one; after any
// failed download the earlier package, when there is one, is extracted again. Only an https address is fetched.

#include "Common/FileTransfer.h"
#include "Common/SafeUnzip.h"

#include "HalvoLog/HalvoLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>

namespace {

constexpr int kExtracted = 0;
constexpr int kUsage = 1;
constexpr int kNoPackage = 2;
constexpr int kExtractionFailed = 3;
// A stalled transfer ends after this long without data.
constexpr int kTransferTimeoutMs = 60000;

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  halvo::HalvoLogger::setup();
  if (argc != 3) return kUsage;

  const QString folder = QString::fromUtf8(argv[2]);
  const QString packagePath = folder.endsWith(u'/') ? folder + QStringLiteral("Kex.zip")
                                                    : folder + QStringLiteral("/Kex.zip");
  // The address is used as given: no percent-encoding is added, and text that is no valid URL fails.
  const QUrl url = QUrl::fromEncoded(QByteArray(argv[1]), QUrl::StrictMode);

  // The package comes only over https with a checked certificate (no redirect away from it), and at most
  // FileTransfer::kDefaultMaxBytes of it.
  halvo::FileTransfer transfer(url, packagePath, {kTransferTimeoutMs, true, halvo::FileTransfer::kDefaultMaxBytes});
  QEventLoop loop;
  QObject::connect(&transfer, &halvo::FileTransfer::finished, &loop, &QEventLoop::quit);
  transfer.start();
  loop.exec();

  HLogDebug(QStringLiteral("did finish download.\n%1").arg(transfer.responseUrl().toString()));
  using Outcome = halvo::FileTransfer::Outcome;
  if (const auto& error = transfer.error()) {
    HLogSystem(transfer.outcome() == Outcome::FileError ? error->description() + u'.' : error->description());
  } else if (transfer.outcome() == Outcome::HttpStatus) {
    HLogSystem(QStringLiteral("HTTP status %1: nothing saved").arg(transfer.statusCode()));
  }

  if (!QFileInfo::exists(packagePath)) return kNoPackage;
  if (auto extracted = halvo::SafeUnzip::extract(packagePath, folder); !extracted) {
    HLogSystem(extracted.error().description());
    return kExtractionFailed;
  }
  return kExtracted;
}
