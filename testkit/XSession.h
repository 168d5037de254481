#pragma once
// A private desktop for tests: Xvfb on a display it picks itself (-displayfd), the openbox window manager, and
// optionally a private D-Bus session bus with the AT-SPI accessibility bus. While the object lives, DISPLAY and
// DBUS_SESSION_BUS_ADDRESS of this process point at it (the previous values come back afterwards). Every process
// it starts is stopped by its pid.
//
//   XSession x;                                        // Xvfb + openbox
//   XSession x({.dbus = true, .accessibility = true}); // plus a session bus with at-spi-bus-launcher
//   XSession x({.xvfbArgs = {"-extension", "XTEST"}}); // a server without XTEST
//   x.run("xdotool key ctrl+v");

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "PulseDaemon.h"  // run_command
#include "TempDir.h"

extern char** environ;

namespace sorvane::testkit {

class XSession {
 public:
  struct Options {
    bool windowManager = true;   // openbox
    bool dbus = false;           // a private session bus
    bool accessibility = false;  // at-spi-bus-launcher on that bus (implies dbus)
    int width = 1440;
    int height = 900;
    std::vector<std::string> xvfbArgs = {};  // extra server arguments, e.g. {"-extension", "XTEST"}
  };

  XSession() : XSession(Options{}) {}

  explicit XSession(Options options) : options_(std::move(options)) {
    savedDisplay_ = saved("DISPLAY");
    savedBus_ = saved("DBUS_SESSION_BUS_ADDRESS");
    try {
      startXvfb();
      if (options_.windowManager) startOpenbox();
      if (options_.dbus || options_.accessibility) startDbus();
      if (options_.accessibility) startAccessibilityBus();
    } catch (...) {
      stopAll();
      throw;
    }
  }

  ~XSession() { stopAll(); }

  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  const std::string& display() const { return display_; }
  const std::string& busAddress() const { return busAddress_; }
  const std::string& dir() const { return dir_; }

  // Runs a shell command line with this session's DISPLAY and bus; returns its standard output.
  std::string run(const std::string& command, int* status = nullptr) const {
    std::string env = "DISPLAY=" + display_;
    if (!busAddress_.empty()) env += " DBUS_SESSION_BUS_ADDRESS='" + busAddress_ + "'";
    return run_command(env + " " + command, status);
  }

  // The id of the first window that `xdotool search <criteria>` finds, asking again every 0.1 s until `timeout`;
  // empty when none appeared. xdotool's own --sync gives up at the first X error, which a window that vanishes
  // while it searches (a toolkit's short-lived helper window) causes.
  std::string find_window(const std::string& criteria, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      std::string id = run("xdotool search " + criteria + " 2>/dev/null | head -n1");
      while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
      if (!id.empty() || std::chrono::steady_clock::now() >= deadline) return id;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  // Starts a program in this session (argv[0] looked up in PATH) with extra environment entries; the session
  // stops it by pid when it ends, unless stop() came first.
  pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {},
              const std::string& logName = "") {
    return start(argv, extraEnv, logName.empty() ? std::filesystem::path(argv.at(0)).filename().string() : logName);
  }

  // Waits up to `timeout` for a process this session started to end by itself and reaps it; its wait status, or no
  // value when it still runs (it is then left to stop() or the end of the session).
  std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (auto it = pids_.begin(); it != pids_.end(); ++it) {
      if (*it != pid) continue;
      for (;;) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
          pids_.erase(it);
          return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return std::nullopt;
  }

  // Stops one process this session started (SIGTERM, then SIGKILL after two seconds) and reaps it.
  void stop(pid_t pid) {
    for (auto it = pids_.begin(); it != pids_.end(); ++it) {
      if (*it == pid) {
        terminate(pid);
        pids_.erase(it);
        return;
      }
    }
  }

 private:
  static std::optional<std::string> saved(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }

  std::vector<std::string> environment(const std::vector<std::string>& extra) const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = entry.rfind("DISPLAY=", 0) == 0 ||
                      (!busAddress_.empty() && entry.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0);
      for (const auto& x : extra)
        if (entry.rfind(x.substr(0, x.find('=') + 1), 0) == 0) replaced = true;
      if (!replaced) env.push_back(entry);
    }
    if (!display_.empty()) env.push_back("DISPLAY=" + display_);
    if (!busAddress_.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
  }

  pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv,
              const std::string& logName, int keepFd = -1) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto envStrings = environment(extraEnv);
    std::vector<char*> envp;
    for (auto& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::string log = dir_ + "/" + logName + ".log";
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    (void)keepFd;  // inherited: created without O_CLOEXEC by the caller
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw std::runtime_error("cannot start " + argv.at(0) + ": " + std::strerror(rc));
    pids_.push_back(pid);
    return pid;
  }

  void startXvfb() {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24",
                                     "-nolisten", "tcp", "-noreset"};
    argv.insert(argv.end(), options_.xvfbArgs.begin(), options_.xvfbArgs.end());
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    try {
      start(argv, {}, "Xvfb", fds[1]);
    } catch (...) {
      ::close(fds[0]);
      ::close(fds[1]);
      throw;
    }
    ::close(fds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (std::chrono::steady_clock::now() < deadline) {
      char c;
      ssize_t n = ::read(fds[0], &c, 1);
      if (n == 1) {
        if (c == '\n') break;
        number += c;
      } else if (n == 0) {
        break;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
    ::close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start; log: " + dir_ + "/Xvfb.log");
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
  }

  void startOpenbox() {
    start({"openbox", "--sm-disable"}, {}, "openbox");
    // openbox announces itself (_NET_SUPPORTING_WM_CHECK) and redirects map requests to itself before it has
    // finished starting, and a window mapped in that span stays unmapped for good on a loaded machine. So the
    // session is ready only once a probe window is mapped and managed (the manager set its WM_STATE); a probe that
    // is not managed within a second is replaced.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int attempt = 0; std::chrono::steady_clock::now() < deadline; ++attempt) {
      const std::string title = "sorvane-wm-probe-" + std::to_string(attempt);
      const pid_t probe = start({"xmessage", "-title", title, "probe"}, {}, "wm-probe");
      bool managed = false;
      for (int i = 0; i < 40 && !managed; ++i) {
        managed = run("xprop -name " + title + " WM_STATE 2>/dev/null").find("window state: Normal") !=
                  std::string::npos;
        if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(25));
      }
      terminate(probe);
      pids_.erase(std::find(pids_.begin(), pids_.end(), probe));
      if (managed) return;
    }
    throw std::runtime_error("openbox did not start managing windows; log: " + dir_ + "/openbox.log");
  }

  void startDbus() {
    std::string socket = dir_ + "/bus";
    start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + socket}, {}, "dbus");
    for (int i = 0; i < 200 && !std::filesystem::exists(socket); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!std::filesystem::exists(socket)) throw std::runtime_error("dbus-daemon did not start");
    busAddress_ = "unix:path=" + socket;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
  }

  void startAccessibilityBus() {
    const char* launcher = "/usr/libexec/at-spi-bus-launcher";
    start({launcher, "--launch-immediately"}, {}, "at-spi-bus-launcher");
    for (int i = 0; i < 200; ++i) {
      if (run("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress "
              "2>/dev/null")
              .find("unix:") != std::string::npos)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("the AT-SPI bus did not start; log: " + dir_ + "/at-spi-bus-launcher.log");
  }

  static void terminate(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }

  void stopAll() {
    // Newest first: the accessibility bus and openbox before the buses and the server they use.
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) terminate(*it);
    pids_.clear();
    restore("DISPLAY", savedDisplay_);
    restore("DBUS_SESSION_BUS_ADDRESS", savedBus_);
  }

  Options options_;
  TempDir folder_{"sorvane-xsession", "/tmp"};  // removed after every process has stopped
  std::string dir_ = folder_.path().string();
  std::string display_;
  std::string busAddress_;
  std::optional<std::string> savedDisplay_;
  std::optional<std::string> savedBus_;
  std::vector<pid_t> pids_;
};

}  // namespace sorvane::testkit
