#pragma once
// The engine's version: what `parlet --version` prints and HealthCheck reports.

namespace parlet {
inline constexpr const char* kEngineVersion = "1.0.1";
}
