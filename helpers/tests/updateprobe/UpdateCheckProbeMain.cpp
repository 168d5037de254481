// An outside caller of the update check client for the tests: copied next to a copy of HalvoView.app, it finds
// the prompt, "ProductInfo.plist" and the settings file in its own folder. Prints one JSON object on stdout.
//   check            the whole chain with the server address and product values read from its folder:
//                    {"updateUrl": text or null, "error": {...} or null}
//   show <argument>  runs the prompt with the argument: {"normalOutput", "errorOutput", "error"}

#include "Halvo/ProductInfoFile.h"
#include "Halvo/TKUpdateLib.h"

#include "Common/HalvoDATFile.h"

#include "HalvoLog/HalvoLogger.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>

namespace {

QJsonValue errorJson(const halvo::HalvoError& error) {
  return QJsonObject{{"domain", error.domain()}, {"code", static_cast<qint64>(error.code())},
                     {"message", error.message()}};
}

int print(const QJsonObject& object) {
  std::fputs(QJsonDocument(object).toJson(QJsonDocument::Compact).constData(), stdout);
  std::fputc('\n', stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  halvo::HalvoLogger::setup();
  if (argc >= 2 && std::strcmp(argv[1], "check") == 0) {
    halvo::HalvoDATFile settings;
    halvo::ProductInfoFile product;
    if (const auto loaded = settings.load(); !loaded) return print({{"error", errorJson(loaded.error())}});
    if (const auto loaded = product.loadFile(); !loaded) return print({{"error", errorJson(loaded.error())}});
    const auto address = halvo::TKUpdateLib::checkAndGetUrl(settings.updateServerUrl(), product.productCode(),
                                                            product.displayVersion(), product.suite());
    if (!address) return print({{"updateUrl", QJsonValue()}, {"error", errorJson(address.error())}});
    return print({{"updateUrl", *address ? QJsonValue(**address) : QJsonValue()}, {"error", QJsonValue()}});
  }
  if (argc >= 3 && std::strcmp(argv[1], "show") == 0) {
    const auto answers = halvo::TKUpdateLib::showLocalWindow(QString::fromLocal8Bit(argv[2]));
    if (!answers) return print({{"error", errorJson(answers.error())}});
    return print({{"normalOutput", answers->normalOutput},
                  {"errorOutput", answers->errorOutput},
                  {"error", QJsonValue()}});
  }
  return 64;
}
