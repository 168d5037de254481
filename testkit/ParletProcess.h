#pragma once
// Test support: runs the real parlet executable as a child process and watches its standard streams.
//
// The child gets the test's environment plus the given overrides (an override with an empty value removes the
// variable). Standard output and standard error are collected by reader threads; the accessors may be called at any
// time from the test thread. The destructor kills the child (by its pid) if it still runs and reaps it.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sorvane::testkit {

class ParletProcess {
 public:
  ParletProcess(const std::string& executable, const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment = {});
  ~ParletProcess();
  ParletProcess(const ParletProcess&) = delete;
  ParletProcess& operator=(const ParletProcess&) = delete;

  // Waits until standard error holds `text`; false on time-out or when the child's stderr closed without it.
  bool wait_for_stderr(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // Waits until the child's standard output and standard error have both reached end of file, so that the
  // accessors return everything it wrote; false on time-out.
  bool wait_output_end(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Waits for the child to end; its exit status, or -(signal number), or nothing on time-out.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30));

  void signal(int sig);
  pid_t pid() const { return pid_; }

  std::string stdout_text();
  std::string stderr_text();

 private:
  void read_into(int fd, std::string& out);

  pid_t pid_ = -1;
  std::optional<int> status_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string stdout_;
  std::string stderr_;
  bool stdout_closed_ = false;
  bool stderr_closed_ = false;
  std::thread out_reader_;
  std::thread err_reader_;
};

// A loopback TCP port that was free a moment ago (bound to port 0, read back, closed).
int free_loopback_port();

// True once a TCP connection to 127.0.0.1:port succeeds, polling until the time-out.
bool wait_until_listening(int port, std::chrono::milliseconds timeout = std::chrono::seconds(60));

// One connection attempt to 127.0.0.1:port.
bool accepts_connections(int port);

// A TCP connection to 127.0.0.1:port that the caller closes; -1 when it cannot be made.
int connect_loopback(int port);

}  // namespace sorvane::testkit
