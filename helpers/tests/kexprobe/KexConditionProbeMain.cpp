// Evaluates one condition fragment with libkexcondition and prints "true", "false" or "error <code>".
//   KexConditionProbe [--app-version <v>] <fragment>
// Tests copy it into an application bundle's Contents/Resources to evaluate application-version conditions.

#include "kexcondition/APPVersionCondition.h"
#include "kexcondition/KexConditionManager.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.size() >= 2 && args[0] == QStringLiteral("--app-version")) {
    halvo::APPVersionCondition::___debug_SetAPPVersion(args[1]);
    args = args.mid(2);
  }
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: KexConditionProbe [--app-version <v>] <fragment>\n");
    return 2;
  }
  halvo::KexConditionManager manager;
  bool result = false;
  if (const auto error = manager.checkCondition(args[0], &result)) {
    std::printf("error %lld\n", static_cast<long long>(error->code()));
    return 0;
  }
  std::printf("%s\n", result ? "true" : "false");
  return 0;
}
