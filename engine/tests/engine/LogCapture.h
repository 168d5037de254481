#pragma once
// Collects the engine's log lines while alive (all levels); restores the default logger afterwards.

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "log/Log.h"

namespace parlet::testing {

class LogCapture {
 public:
  LogCapture() {
    quillon::log::configure({quillon::log::Filter::parse("trace"), false, [this](std::string_view line) {
                               std::lock_guard lock(mutex_);
                               lines_.emplace_back(line);
                             }});
  }
  ~LogCapture() { quillon::log::configure({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Whether a line holds `level` (e.g. "ERROR") and ends with "] " + message.
  bool has(std::string_view level, std::string_view message) {
    std::lock_guard lock(mutex_);
    const std::string tail = "] " + std::string(message);
    return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& line) {
      std::string_view l = line;
      while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
      return l.find(level) != std::string_view::npos && l.size() >= tail.size() &&
             l.substr(l.size() - tail.size()) == tail;
    });
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace parlet::testing
