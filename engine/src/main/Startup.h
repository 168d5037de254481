#pragma once
// parlet's start-up: logger, command line, address, engine, optional model preload, service, then serving on the
// address until the process is killed. Returns the process exit status:
//   0  --help / --version (text on stdout)
//   1  bad --addr, failed model preload, failed bind, fatal accept error ("Error: ..." on stderr)
//   2  the command line cannot be parsed (parser message, usage line and --help pointer on stderr)
// The listening socket opens only after a --model preload has finished, so clients that connect early are
// refused until the model is ready.

#include "service/rpc/Runtime.h"

namespace parlet {

int run_parlet(rpc::Runtime& runtime, int argc, char** argv);

}  // namespace parlet
