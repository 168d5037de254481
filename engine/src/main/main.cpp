#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "main/Startup.h"
#include "service/handlers/HeapRelease.h"
#include "service/rpc/Runtime.h"

int main(int argc, char** argv) {
  parlet::handlers::configureHeap();
  std::unique_ptr<parlet::rpc::Runtime> runtime;
  try {
    runtime = std::make_unique<parlet::rpc::Runtime>();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Failed building the Runtime: %s\n", e.what());
    return 70;
  }
  int status = parlet::run_parlet(*runtime, argc, argv);
  // The process ends here without tearing the runtime down: blocking tasks may still hold the model, and the
  // engine has no shutdown path of its own.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(status);
}
