#pragma once
// Level flags and the process-wide level mask of the helper suite's logging.
//
// Each log statement carries exactly one flag; it is issued only when `ddLogLevel & flag` is non-zero. The mask is
// one per process, shared by every module that links HalvoLog (an exported global with C++ linkage, not inside a
// namespace, so its symbol is plain `ddLogLevel`). Initial value 3: errors and warnings.
//
// Thread-safety: any thread reads the mask with a relaxed load (a statement needs no ordering with other data);
// HalvoLogger::setup() writes it.

#include <atomic>
#include <cstdint>

extern std::atomic<int32_t> ddLogLevel;

namespace halvo {

inline constexpr int32_t kLogFlagError = 1;
inline constexpr int32_t kLogFlagWarning = 2;
inline constexpr int32_t kLogFlagInfo = 4;
inline constexpr int32_t kLogFlagDebug = 8;
inline constexpr int32_t kLogFlagVerbose = 16;

// Masks: "ERROR" 1, "WARN" 3, "INFO" 7, "DEBUG" 15, "VERBOSE" 31, "OFF" 0.
inline constexpr int32_t kLogLevelWarn = kLogFlagError | kLogFlagWarning;

}  // namespace halvo
