// A small helper program for the helper suite's tests, built as the bundle HalvoProbe.app. Modes:
//   paths                       prints {"executableDirectory", "bundleDirectory", "bundlePath", "updateServerUrl"}
//   write-args <file> <args...> writes each argument on its own line to <file>, exits 0
//   exit <n>                    exits with status n
//   abort                       ends by SIGABRT
//   log-exit <count>            logs <count> information lines to standard error through HalvoLog, then exit(0)

#include "Common/Bundle.h"
#include "Common/HalvoCommon.h"
#include "Common/HalvoDATFile.h"

#include "HalvoLog/HalvoLog.h"
#include "HalvoLog/SystemLogSink.h"

#include "platform/linux/JournalSystemLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) return 64;
  const char* mode = argv[1];
  if (std::strcmp(mode, "paths") == 0) {
    halvo::HalvoDATFile settings;
    const bool loaded = static_cast<bool>(settings.loadFromBundle());
    const QJsonObject out{
        {"executableDirectory", halvo::HalvoCommon::getExecutableDirectoryPath()},
        {"bundleDirectory", halvo::HalvoCommon::getBundleDirectoryPath()},
        {"bundlePath", halvo::Bundle::main().bundlePath()},
        {"updateServerUrl", loaded ? settings.updateServerUrl() : QStringLiteral("<not loaded>")},
    };
    std::fputs(QJsonDocument(out).toJson(QJsonDocument::Compact).constData(), stdout);
    return 0;
  }
  if (std::strcmp(mode, "write-args") == 0 && argc >= 3) {
    QByteArray text;
    for (int i = 3; i < argc; ++i) text += QByteArray(argv[i]) + '\n';
    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) return 70;
    return 0;
  }
  if (std::strcmp(mode, "exit") == 0 && argc >= 3) return std::atoi(argv[2]);
  if (std::strcmp(mode, "abort") == 0) std::abort();
  if (std::strcmp(mode, "log-exit") == 0 && argc >= 3) {
    halvo::HalvoLogger::setup();
    halvo::SystemLogSink::sharedInstance()->setSystemLog(
        std::make_shared<sorvane::platform::JournalSystemLog>("HalvoProbe", false, 2));
    ddLogLevel.store(7);
    const int count = std::atoi(argv[2]);
    for (int i = 1; i <= count; ++i) HLogInfo(QStringLiteral("line %1 of %2").arg(i).arg(count));
    std::exit(0);
  }
  return 64;
}
