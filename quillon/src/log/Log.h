#pragma once
// Process-wide logger of the engine and the speech-model library.
//
// One line per record on the sink (standard error by default):
//   "[2026-12-17T10:58:01Z INFO  parlet::service] message"
// Continuation lines of a multi-line message are indented by four blanks.
//
// Which records are written is decided by a Filter: a comma-separated list of directives, each a level name
// ("error", "warn", "info", "debug", "trace", "off") for every target, or "target=level" for every target that
// begins with that name; the longest matching target name decides. Use the QLOG_* macros: they test the filter
// before formatting, so a disabled debug line costs one atomic load and a short scan.
//
// Thread-safety: configure() once at start-up (before other threads log); enabled() and write() from any thread.

#include <fmt/format.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::log {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view level_name(Level level);  // "ERROR", "WARN", ...
std::optional<Level> parse_level(std::string_view text);

class Filter {
 public:
  struct Directive {
    std::string target;  // empty: applies to every target
    Level level;
  };

  // Parses a filter text. Directives that cannot be parsed are left out and described in `warnings`; when no
  // directive remains, only errors pass.
  static Filter parse(std::string_view text, std::vector<std::string>* warnings = nullptr);

  bool enabled(Level level, std::string_view target) const;
  const std::vector<Directive>& directives() const { return directives_; }

 private:
  std::vector<Directive> directives_;
};

inline constexpr std::string_view kDefaultFilter = "parlet=info,warn";

// Where finished lines go (tests capture them). The default writes to stderr and drops lines it cannot write.
using Sink = std::function<void(std::string_view line)>;

struct Config {
  Filter filter = Filter::parse(kDefaultFilter);
  bool colours = false;
  Sink sink;  // empty: standard error
};

void configure(Config config);

// Configures from the environment: PARLET_LOG replaces the default filter, PARLET_LOG_STYLE is "always",
// "never" or anything else (colours only when standard error is a terminal). Filter warnings go to stderr.
void configure_from_environment();

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

// Formats one line without the trailing newline handling of the sink; exposed for tests.
std::string format_line(Level level, std::string_view target, std::string_view message, long long unix_seconds,
                        bool colours);

}  // namespace quillon::log

#define QLOG_AT(lvl, target, ...)                                         \
  do {                                                                    \
    if (::quillon::log::enabled((lvl), (target)))                         \
      ::quillon::log::write((lvl), (target), ::fmt::format(__VA_ARGS__)); \
  } while (0)

#define QLOG_ERROR(target, ...) QLOG_AT(::quillon::log::Level::Error, target, __VA_ARGS__)
#define QLOG_WARN(target, ...) QLOG_AT(::quillon::log::Level::Warn, target, __VA_ARGS__)
#define QLOG_INFO(target, ...) QLOG_AT(::quillon::log::Level::Info, target, __VA_ARGS__)
#define QLOG_DEBUG(target, ...) QLOG_AT(::quillon::log::Level::Debug, target, __VA_ARGS__)
#define QLOG_TRACE(target, ...) QLOG_AT(::quillon::log::Level::Trace, target, __VA_ARGS__)
