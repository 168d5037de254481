// The condition library against the parsing it cannot avoid.
//
//   BM_XmlReadMemory / BM_CheckCondition30Leaves
//     A 30-leaf and/or fragment (caller variables, OS and application versions; no plist leaves) evaluated through
//     checkCondition, against libxml2's xmlReadMemory of the same wrapped text. Goal: at most 3 times the parse.
//   BM_LibplistRead / BM_PlistLeaf
//     One plist leaf (file read, conversion, key evaluated on the thread's reused script engine), against reading
//     the same file with libplist. Goal: at most 3 times the libplist read.
//
// Readings are this machine's (LinuxSystemInfo); the plist file lives in a temporary folder.

#include "kexcondition/KexConditionManager.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <plist/plist.h>

#include <fstream>
#include <iterator>

namespace {

QString thirtyLeaves() {
  // or( and(8 leaves, last false), and(8 leaves, last false), and(7 leaves, last false), and(7 leaves, all true) )
  auto group = [](int leaves, bool lastTrue) {
    QString g = QStringLiteral("<and>");
    for (int i = 0; i < leaves - 1; ++i) {
      switch (i % 3) {
        case 0:
          g += QStringLiteral("<variableValue key='k%1' value='v%1'/>").arg(i);
          break;
        case 1:
          g += QStringLiteral("<osVersion minVersion='1.0' maxVersion='999.0.0'/>");
          break;
        default:
          // The bench program lies outside an application bundle, so the version kind is false here.
          g += QStringLiteral("<not><appVersion maxVersion='999'/></not>");
          break;
      }
    }
    g += lastTrue ? QStringLiteral("<variableValue key='k0' value='v0'/>")
                  : QStringLiteral("<variableValue key='k0' value='other'/>");
    return g + QStringLiteral("</and>");
  };
  return QStringLiteral("<or>") + group(8, false) + group(8, false) + group(7, false) + group(7, true) +
         QStringLiteral("</or>");
}

QVariantMap variables() {
  QVariantMap args;
  for (int i = 0; i < 30; ++i) args.insert(QStringLiteral("k%1").arg(i), QStringLiteral("v%1").arg(i));
  return args;
}

void BM_XmlReadMemory(benchmark::State& state) {
  const QByteArray text = halvo::KexConditionManager::formatRootXml(thirtyLeaves()).toUtf8();
  for (auto _ : state) {
    xmlDoc* doc = xmlReadMemory(text.constData(), static_cast<int>(text.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
}
BENCHMARK(BM_XmlReadMemory);

void BM_CheckCondition30Leaves(benchmark::State& state) {
  const QString fragment = thirtyLeaves();
  halvo::KexConditionManager manager(variables());
  bool result = false;
  if (manager.checkCondition(fragment, &result) || !result) {
    state.SkipWithError("the fragment does not evaluate to true");
    return;
  }
  for (auto _ : state) {
    const auto error = manager.checkCondition(fragment, &result);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(error);
  }
}
BENCHMARK(BM_CheckCondition30Leaves);

QTemporaryDir& plistDir() {
  static QTemporaryDir dir;
  return dir;
}

QString plistPath() {
  const QString path = plistDir().filePath(QStringLiteral("values.plist"));
  if (!QFile::exists(path)) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
      f.write(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
        <key>name</key><string>Sorvane</string><key>flag</key><true/>
        <key>settings</key><dict><key>level</key><integer>3</integer>
          <key>list</key><array><string>a</string><string>b</string><real>2.5</real></array></dict>
        <key>when</key><date>2024-05-06T07:08:09Z</date></dict></plist>)");
    }
  }
  return path;
}

void BM_LibplistRead(benchmark::State& state) {
  const std::string path = plistPath().toStdString();
  for (auto _ : state) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    benchmark::DoNotOptimize(root);
    plist_free(root);
  }
}
BENCHMARK(BM_LibplistRead);

void BM_PlistLeaf(benchmark::State& state) {
  const QString fragment =
      QStringLiteral("<plist path='%1' key='settings.list[2]' value='2.5'/>").arg(plistPath());
  halvo::KexConditionManager manager;
  bool result = false;
  if (manager.checkCondition(fragment, &result) || !result) {
    state.SkipWithError("the plist leaf does not evaluate to true");
    return;
  }
  for (auto _ : state) {
    const auto error = manager.checkCondition(fragment, &result);
    benchmark::DoNotOptimize(result);
    benchmark::DoNotOptimize(error);
  }
}
BENCHMARK(BM_PlistLeaf);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the plist kind's script engine needs one
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
