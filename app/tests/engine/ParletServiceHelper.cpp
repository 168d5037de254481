// A small program that runs a ParletService, for tests of what happens when the application dies:
//   app_parlet_service_helper <share/sorvane> <bin> <runtime folder>
// Starts the engine, writes "ready <engine pid>" to standard error and runs until it is killed.
#include "src/engine/ParletService.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>

#include <cstdio>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <share/sorvane> <bin> <runtime folder>\n", argv[0]);
    return 2;
  }
  sorvane::engine::ParletServiceOptions options;
  options.bundle = {QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2])};
  options.runtimeFolder = QString::fromLocal8Bit(argv[3]);
  options.preferredPort = 0;
  options.hotWordWeight = [] { return 3.0f; };
  sorvane::engine::ParletService service(options);
  const auto started = QCoro::waitFor(service.start());
  if (!started) {
    std::fprintf(stderr, "failed %s\n", qPrintable(sorvane::engine::describe(started.error())));
    return 1;
  }
  std::fprintf(stderr, "ready %d\n", static_cast<int>(service.enginePid()));
  std::fflush(stderr);
  return app.exec();
}
