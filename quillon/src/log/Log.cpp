/*
 * Filters log records by level and target, formats them and sends them to a configured sink or to
 * standard error. One process-wide configuration sits behind a reader-writer lock: checking and
 * writing share it, replacing the configuration takes it exclusively. Filter text is parsed once
 * into directives, and each check then picks the best match among them. Writing does not consult
 * the filter, so callers have to ask whether a record is enabled first.
 */
#include "log/Log.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace quillon::log {
namespace {

struct State {
  std::shared_mutex mutex;
  Config config;
};

State& state() {
  // Built on first use, with initialisation that is thread-safe, so logging also works from
  // constructors of static objects.
  static State s;
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

void write_stderr(std::string_view line) {
  // A failed write drops the record; serving goes on.
  const char* p = line.data();
  size_t left = line.size();
  // The system call may accept only part of the line, so the loop continues with the remainder.
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n <= 0) return;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

std::string_view colour_of(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
    case Level::Off: break;
  }
  return "";
}

}  // namespace

std::string_view level_name(Level level) {
  switch (level) {
    case Level::Error: return "ERROR";
    case Level::Warn: return "WARN";
    case Level::Info: return "INFO";
    case Level::Debug: return "DEBUG";
    case Level::Trace: return "TRACE";
    case Level::Off: return "OFF";
  }
  return "?";
}

// Case is ignored but surrounding blanks are not; the filter parser trims before calling.
std::optional<Level> parse_level(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower == "off") return Level::Off;
  if (lower == "error") return Level::Error;
  if (lower == "warn") return Level::Warn;
  if (lower == "info") return Level::Info;
  if (lower == "debug") return Level::Debug;
  if (lower == "trace") return Level::Trace;
  return std::nullopt;
}

Filter Filter::parse(std::string_view text, std::vector<std::string>* warnings) {
  Filter f;
  size_t start = 0;
  // The last item sets `start` to size + 1, which ends the loop; empty items, as in "warn,,", are
  // skipped without a warning.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view item = trim(text.substr(start, comma - start));
    start = comma + 1;
    if (item.empty()) continue;
    size_t eq = item.find('=');
    if (eq == std::string_view::npos) {
      if (auto level = parse_level(item)) {
        // An empty target is a prefix of every target, so a bare level acts as the default.
        f.directives_.push_back({"", *level});
      } else if (warnings) {
        warnings->push_back(fmt::format("invalid log directive '{}' ignored", item));
      }
      continue;
    }
    std::string_view target = trim(item.substr(0, eq));
    auto level = parse_level(trim(item.substr(eq + 1)));
    if (target.empty() || !level) {
      if (warnings) warnings->push_back(fmt::format("invalid log directive '{}' ignored", item));
      continue;
    }
    f.directives_.push_back({std::string(target), *level});
  }
  // Text without one usable directive still lets errors through.
  if (f.directives_.empty()) f.directives_.push_back({"", Level::Error});
  return f;
}

// The longest matching prefix wins. With "warn,net=debug", target "net::http" passes up to Debug
// and "ui" up to Warn. Matching is by characters, so "net" also covers "network".
bool Filter::enabled(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives_) {
    if (target.substr(0, d.target.size()) != d.target) continue;
    // Later directives of equal length win, so "warn,info" means info.
    if (best == nullptr || d.target.size() >= best->target.size()) best = &d;
  }
  // No directive matched, as for "ui" under "net=debug" alone: only errors pass.
  if (best == nullptr) return level <= Level::Error;
  return level != Level::Off && level <= best->level;
}

void configure(Config config) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  s.config = std::move(config);
}

void configure_from_environment() {
  std::vector<std::string> warnings;
  Config config;
  if (const char* value = std::getenv("PARLET_LOG")) config.filter = Filter::parse(value, &warnings);
  std::string style = std::getenv("PARLET_LOG_STYLE") ? std::getenv("PARLET_LOG_STYLE") : "";
  // Any other value, or none, leaves the choice to whether standard error is a terminal.
  config.colours = style == "always" ? true : style == "never" ? false : ::isatty(STDERR_FILENO) == 1;
  // Written directly, since the new configuration is not installed yet.
  for (const std::string& w : warnings) write_stderr(fmt::format("warning: {}\n", w));
  configure(std::move(config));
}

bool enabled(Level level, std::string_view target) {
  State& s = state();
  std::shared_lock lock(s.mutex);
  return s.config.filter.enabled(level, target);
}

// The time is a parameter, so equal arguments give equal text: second 0, Info, "net" and "ready"
// without colours give "[1970-01-01T00:00:00Z INFO  net] ready".
std::string format_line(Level level, std::string_view target, std::string_view message, long long unix_seconds,
                        bool colours) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);
  std::string line;
  line.reserve(48 + target.size() + message.size());
  line += '[';
  line += stamp;
  line += ' ';
  if (colours) line += colour_of(level);
  // Padding is applied to the name alone; the colour codes are added around it so they do not
  // count towards the width.
  line += fmt::format("{:<5}", level_name(level));
  if (colours) line += "\x1b[0m";
  line += ' ';
  line += target;
  line += "] ";
  for (char c : message) {
    line += c;
    // Indents continuation lines, so that a multi-line message stays distinct from the next
    // record.
    if (c == '\n') line += "    ";
  }
  line += '\n';
  return line;
}

void write(Level level, std::string_view target, std::string_view message) {
  State& s = state();
  long long now = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
  std::shared_lock lock(s.mutex);
  std::string line = format_line(level, target, message, now, s.config.colours);
  // The sink runs under the shared lock. It must not call configure, which would wait for that
  // lock, and it must cope with calls from several threads at once.
  if (s.config.sink)
    s.config.sink(line);
  else
    write_stderr(line);
}

}  // namespace quillon::log
