// Downloads and extraction against the usual command-line tools (run by hand, one run of each on loopback):
//
//   download   a 256 MiB file from the loopback maker server with HalvoDownloadRequest, against curl on the same
//              address: wall time (median of three), the growth of peak RSS during one download, and the time at
//              DEBUG log level against the time with logging OFF (log lines go to standard error; send it to
//              /dev/null).
//   unzip      SafeUnzip of 5,000 small files plus one of 128 MiB, against `unzip -o -q` (median of three, into
//              fresh folders, with a warm page cache).
//
//   build/bench/helpers/halvo_download_bench 2>/dev/null

#include "Common/SafeUnzip.h"
#include "HalvoDownload/HalvoDownloadRequest.h"
#include "HalvoLog/HalvoLog.h"

#include "support/MakerServer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

using halvo::test::MakerServer;

constexpr qint64 kDownloadSize = 256LL << 20;

class Done : public halvo::HalvoDownloadRequestDelegate {
 public:
  void didFinishDownload(uint16_t resultCode) override { code = resultCode; }
  int code = -1;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

long statusKiB(const char* field) {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith(field)) return line.mid(static_cast<int>(qstrlen(field))).trimmed().split(' ').value(0).toLong();
  }
  return -1;
}

// Seconds for one download with the request; -1 when it failed.
double requestDownload(const QString& url, const QString& target) {
  QFile::remove(target);
  Done done;
  QElapsedTimer clock;
  clock.start();
  halvo::HalvoDownloadRequest request(url, target, nullptr, &done);
  request.startDownload();
  while (done.code < 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  const double seconds = clock.nsecsElapsed() / 1e9;
  return done.code == 0 && QFile(target).size() == kDownloadSize ? seconds : -1;
}

double timedProcess(const QString& program, const QStringList& arguments) {
  QElapsedTimer clock;
  clock.start();
  QProcess process;
  process.start(program, arguments);
  if (!process.waitForFinished(600000) || process.exitCode() != 0) {
    process.kill();
    process.waitForFinished();
    return -1;
  }
  return clock.nsecsElapsed() / 1e9;
}

void benchDownload(const QString& work) {
  MakerServer server;
  const QString served = work + QStringLiteral("/served.bin");
  {
    QFile file(served);
    file.open(QIODevice::WriteOnly);
    QByteArray block(1 << 20, '\0');
    for (int i = 0; i < block.size(); ++i) block[i] = static_cast<char>((i * 131) ^ (i >> 7));
    for (qint64 i = 0; i < kDownloadSize / block.size(); ++i) file.write(block);
  }
  server.script({{"path", "/big.bin"}, {"file", served}});
  const QString url = server.url("/big.bin").toString();
  const QString target = work + QStringLiteral("/target.bin");

  ddLogLevel.store(0);
  requestDownload(url, target);  // warm-up: page cache, first connection, Qt's lazy set-up
  std::vector<double> request, curl, debug;
  for (int i = 0; i < 3; ++i) {
    request.push_back(requestDownload(url, target));
    curl.push_back(timedProcess(QStringLiteral("curl"), {"-s", "-f", "-o", target, url}));
  }
  // Peak RSS growth of one download: the peak is reset first (clear_refs 5).
  {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) clear.write("5");
  }
  const long before = statusKiB("VmRSS:");
  requestDownload(url, target);
  const long peak = statusKiB("VmHWM:");
  ddLogLevel.store(15);
  for (int i = 0; i < 3; ++i) debug.push_back(requestDownload(url, target));
  ddLogLevel.store(0);

  const double r = median(request), c = median(curl), d = median(debug);
  std::printf("download 256 MiB: request %.3f s, curl %.3f s, ratio %.2f (goal <= 1.15)\n", r, c, r / c);
  std::printf("peak RSS growth: %ld KiB = %.2f%% of the file (goal <= 5%%)\n", peak - before,
              100.0 * (peak - before) * 1024.0 / kDownloadSize);
  std::printf("DEBUG level %.3f s against OFF %.3f s: ratio %.3f (goal <= 1.05)\n", d, r, d / r);
}

void benchUnzip(const QString& work) {
  const QString archive = work + QStringLiteral("/bench.zip");
  if (timedProcess(QStringLiteral(HALVO_BENCH_PYTHON), {QStringLiteral(HALVO_BENCH_ARCHIVE_SCRIPT), archive}) < 0) {
    std::printf("unzip: could not make the archive\n");
    return;
  }
  std::vector<double> safe, unzip;
  for (int i = 0; i < 4; ++i) {
    const QString a = work + QStringLiteral("/safe%1").arg(i);
    const QString b = work + QStringLiteral("/unzip%1").arg(i);
    QElapsedTimer clock;
    clock.start();
    const bool ok = static_cast<bool>(halvo::SafeUnzip::extract(archive, a));
    const double s = ok ? clock.nsecsElapsed() / 1e9 : -1;
    const double u = timedProcess(QStringLiteral("unzip"), {"-o", "-q", archive, "-d", b});
    QDir(a).removeRecursively();
    QDir(b).removeRecursively();
    if (i == 0) continue;  // warm-up
    safe.push_back(s);
    unzip.push_back(u);
  }
  const double s = median(safe), u = median(unzip);
  std::printf("unzip 5000 small + 128 MiB: SafeUnzip %.3f s, unzip -o -q %.3f s, ratio %.2f (goal <= 1.3)\n", s, u,
              s / u);
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  halvo::HalvoLogger::setup();
  QTemporaryDir work;
  const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (which.isEmpty() || which == u"download") benchDownload(work.path());
  if (which.isEmpty() || which == u"unzip") benchUnzip(work.path());
  return 0;
}
