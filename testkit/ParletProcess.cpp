/*
 * Starts a child with fork and execve, its stdout and stderr replaced by two pipes, and drains
 * each pipe on its own thread. Both threads append to strings under one mutex and notify one
 * condition variable, on which the output waits sleep. Exit is tracked apart from output:
 * wait_exit polls waitpid and caches the status, which signal consults before it sends anything.
 * The free functions at the end find, probe and connect to loopback TCP ports.
 */
#include "ParletProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace sorvane::testkit {

ParletProcess::ParletProcess(const std::string& executable, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    // Splits at the first '=', so a value may hold more of them: "A=b=c" gives key "A" and value
    // "b=c".
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : environment) {
    if (value.empty())
      env.erase(key);
    else
      env[key] = value;
  }
  std::vector<std::string> env_strings;
  for (const auto& [key, value] : env) env_strings.push_back(key + "=" + value);

  // These strings own the bytes that argv and envp point into, so neither vector may change once
  // the pointers are taken. All of it is built before fork, because the child of a multithreaded
  // process should not allocate before exec.
  std::vector<std::string> argv_strings{executable};
  argv_strings.insert(argv_strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // Close-on-exec drops the child's original pipe ends at execve; the copies dup2 makes do not
  // inherit the flag and stay open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    // A test that crashes must not leave the engine behind.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no death signal would come; a changed parent
    // pid reveals that.
    if (getppid() != parent) _exit(127);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    execve(executable.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held a write end, the readers would never see end of file and the joins would
  // hang.
  close(out_pipe[1]);
  close(err_pipe[1]);
  out_reader_ = std::thread([this, fd = out_pipe[0]] {
    read_into(fd, stdout_);
    std::lock_guard lock(mutex_);
    stdout_closed_ = true;
    changed_.notify_all();
  });
  err_reader_ = std::thread([this, fd = err_pipe[0]] {
    read_into(fd, stderr_);
    std::lock_guard lock(mutex_);
    stderr_closed_ = true;
    changed_.notify_all();
  });
}

ParletProcess::~ParletProcess() {
  // A zero timeout still polls once, so a child that has already ended is reaped here without a
  // kill.
  if (!wait_exit(std::chrono::milliseconds(0))) {
    signal(SIGKILL);
    wait_exit(std::chrono::seconds(30));
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void ParletProcess::read_into(int fd, std::string& out) {
  char buffer[4096];
  for (;;) {
    // Reads without the lock, so a silent child doesn't block the accessors.
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::lock_guard lock(mutex_);
    out.append(buffer, static_cast<std::size_t>(n));
    changed_.notify_all();
  }
  close(fd);
}

bool ParletProcess::wait_for_stderr(const std::string& text, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The wait also ends when stderr closes, so the text is searched again to tell the two apart.
  // Output that arrived before the call counts too.
  return changed_.wait_for(lock, timeout, [&] { return stderr_.find(text) != std::string::npos || stderr_closed_; }) &&
         stderr_.find(text) != std::string::npos;
}

bool ParletProcess::wait_output_end(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return stdout_closed_ && stderr_closed_; });
}

std::optional<int> ParletProcess::wait_exit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once; later calls must answer from the cache.
  if (status_) return status_;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      // Exit code 3 gives 3; death by SIGKILL gives -9.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void ParletProcess::signal(int sig) {
  // Once the child is reaped, the system may give its pid to another process, so nothing is sent
  // then.
  if (!status_ && pid_ > 0) kill(pid_, sig);
}

std::string ParletProcess::stdout_text() {
  std::lock_guard lock(mutex_);
  return stdout_;
}

std::string ParletProcess::stderr_text() {
  std::lock_guard lock(mutex_);
  return stderr_;
}

int free_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose; getsockname below reads back its choice.
  addr.sin_port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    throw std::runtime_error("cannot bind a loopback port");
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

int connect_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

bool accepts_connections(int port) {
  int fd = connect_loopback(port);
  if (fd >= 0) close(fd);
  return fd >= 0;
}

bool wait_until_listening(int port, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  // The deadline is tested before each attempt, so a zero timeout returns false without trying to
  // connect.
  while (std::chrono::steady_clock::now() < deadline) {
    if (accepts_connections(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace sorvane::testkit
