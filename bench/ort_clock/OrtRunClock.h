#pragma once
// Time spent inside ONNX Runtime's Run calls, measured from the benchmark program alone.
//
// Linking OrtRunClock.cpp into a benchmark executable puts its OrtGetApiBase in front of the runtime's: every
// library in the program that asks for the API table gets a copy whose Run is timed, so the production code
// carries no clock reads of its own. Totals cover every thread of the process.
//
//   bench::reset_ort_run_totals();
//   ... transcribe ...
//   const bench::OrtRunTotals ort = bench::ort_run_totals();

#include <chrono>
#include <cstdint>

namespace bench {

struct OrtRunTotals {
  std::chrono::nanoseconds time{0};
  std::uint64_t runs = 0;
};

OrtRunTotals ort_run_totals();
void reset_ort_run_totals();

}  // namespace bench
