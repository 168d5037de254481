#pragma once
// A private PulseAudio daemon for tests: its own runtime folder and socket, pipe sources fed by the test, and
// PULSE_SERVER pointing this process's clients at it. Stopped (by pid) when the object goes away.
//
//   PulseDaemon pa;
//   auto src = pa.add_pipe_source("pipe48", "Speech 48k", 48000, 2);
//   pa.write(src, pcm_s16le_bytes);   // what a microphone would hear
//
//   PulseDaemon strict({.cookieOnly = true});     // this process's clients must show the cookie strict.cookie()
//   ::setenv("PULSE_COOKIE", strict.cookie().c_str(), 1);

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"

namespace sorvane::testkit {

inline std::string run_command(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int rc = ::pclose(p);
  if (status) *status = rc;
  return out;
}

class PulseDaemon {
 public:
  struct PipeSource {
    std::string name;
    std::string fifo;
    int module = -1;
  };

  struct Options {
    // This process's clients (PULSE_SERVER) reach the daemon over loopback TCP, where it serves only clients that
    // show its cookie (the file cookie()). Over its socket the daemon serves every client of the same user whatever
    // the cookie, so the socket stays for pactl.
    bool cookieOnly = false;
  };

  PulseDaemon() : PulseDaemon(Options{}) {}

  explicit PulseDaemon(Options options) : options_(options) {
    socket_ = dir_ + "/native";
    if (options_.cookieOnly) {
      // 256 bytes, as the server's own cookies; pactl below shows it.
      std::ofstream out(cookie(), std::ios::binary);
      for (int i = 0; i < 256; ++i) out.put(static_cast<char>((i * 97 + 13) & 0xff));
      out.close();
      ::chmod(cookie().c_str(), 0600);
      tcpPort_ = freeLoopbackPort();
    }
    start();
  }

  // The cookie a client must show in cookie-only mode.
  std::string cookie() const { return dir_ + "/cookie"; }
  // What PULSE_SERVER names for this process's clients.
  std::string server() const {
    return options_.cookieOnly ? "tcp:127.0.0.1:" + std::to_string(tcpPort_) : "unix:" + socket_;
  }

  // Stops the daemon (by pid) and starts a fresh one on the same socket, as a sound-server restart would: clients
  // lose their connection, and every module loaded since (pipe sources, sinks) is gone.
  void restart() {
    stop();
    start();
  }

  ~PulseDaemon() {
    stop();
    ::unsetenv("PULSE_SERVER");
  }

 private:
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

  void start() {
    std::error_code ec;
    std::filesystem::remove(socket_, ec);
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // A test that crashes must not leave the daemon behind.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(127);
      ::setenv("XDG_RUNTIME_DIR", dir_.c_str(), 1);
      ::setenv("HOME", dir_.c_str(), 1);
      int log = ::open((dir_ + "/daemon.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (log >= 0) {
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
      }
      std::string proto = "module-native-protocol-unix auth-anonymous=1 socket=" + socket_;
      std::string tcp = options_.cookieOnly ? "module-native-protocol-tcp listen=127.0.0.1 port=" +
                                                  std::to_string(tcpPort_) + " auth-anonymous=0 auth-cookie=" + cookie()
                                            : std::string();
      ::execlp("pulseaudio", "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
               "--disable-shm=yes", "--system=no", "-L", proto.c_str(), "-L",
               "module-null-sink sink_name=testsink", tcp.empty() ? nullptr : "-L", tcp.c_str(), nullptr);
      ::_exit(127);
    }
    ::setenv("PULSE_SERVER", server().c_str(), 1);
    for (int i = 0; i < 200; ++i) {
      if (std::filesystem::exists(socket_) && pactl("info").find("Server Name") != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error("PulseAudio did not start; log: " + dir_ + "/daemon.log");
  }

 public:
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  std::string pactl(const std::string& args) const {
    const std::string cookieVariable = options_.cookieOnly ? " PULSE_COOKIE=" + cookie() : std::string();
    return run_command("PULSE_SERVER=unix:" + socket_ + cookieVariable + " pactl " + args + " 2>&1");
  }

  // `format` is PulseAudio's name of the source's sample format: s16le, s24le, s32le, s24-32le, u8, float32le...
  PipeSource add_pipe_source(const std::string& name, const std::string& description, int rate, int channels,
                             const std::string& format = "s16le") {
    PipeSource s{name, dir_ + "/" + name + ".fifo", -1};
    std::string out = pactl("load-module module-pipe-source source_name=" + name + " file=" + s.fifo +
                            " format=" + format + " rate=" + std::to_string(rate) + " channels=" + std::to_string(channels) +
                            " \"source_properties='device.description=\\\"" + description + "\\\"'\"");
    s.module = std::atoi(out.c_str());
    if (s.module <= 0 && out.find_first_not_of("0123456789\n") != std::string::npos)
      throw std::runtime_error("cannot load pipe source: " + out);
    return s;
  }

  // A source of its own sample format, rate and channels that converts what `master` hears; returns its module. For
  // formats whose frames a pipe source cannot deliver whole (s24le: the daemon aborts on a read of part of a frame).
  int add_remapped_source(const std::string& master, const std::string& name, const std::string& description,
                          const std::string& format, int rate, int channels) {
    std::string out = pactl("load-module module-remap-source source_name=" + name + " master=" + master + " format=" +
                            format + " rate=" + std::to_string(rate) + " channels=" + std::to_string(channels) +
                            " \"source_properties='device.description=\\\"" + description + "\\\"'\"");
    int module = std::atoi(out.c_str());
    if (module <= 0 && out.find_first_not_of("0123456789\n") != std::string::npos)
      throw std::runtime_error("cannot load remapped source: " + out);
    return module;
  }

  void set_default_source(const std::string& name) { pactl("set-default-source " + name); }
  void remove(const PipeSource& s) { pactl("unload-module " + std::to_string(s.module)); }

  // A null sink (what it plays can be recorded from its monitor source "<name>.monitor"); returns its module.
  int add_null_sink(const std::string& name, const std::string& description, int channels = 2) {
    std::string out = pactl("load-module module-null-sink sink_name=" + name + " channels=" + std::to_string(channels) +
                            " \"sink_properties='device.description=\\\"" + description + "\\\"'\"");
    int module = std::atoi(out.c_str());
    if (module <= 0 && out.find_first_not_of("0123456789\n") != std::string::npos)
      throw std::runtime_error("cannot load null sink: " + out);
    return module;
  }
  void set_default_sink(const std::string& name) { pactl("set-default-sink " + name); }
  void unload_module(int module) { pactl("unload-module " + std::to_string(module)); }

  // The index of a source or sink by name ("pactl list short sources|sinks"); -1 when there is none.
  int index_of(const std::string& kind, const std::string& name) const {
    std::string list = pactl("list short " + kind);
    size_t pos = 0;
    while (pos < list.size()) {
      size_t end = list.find('\n', pos);
      std::string line = list.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
      size_t tab = line.find('\t');
      if (tab != std::string::npos) {
        size_t tab2 = line.find('\t', tab + 1);
        if (line.substr(tab + 1, tab2 - tab - 1) == name) return std::atoi(line.c_str());
      }
      if (end == std::string::npos) break;
      pos = end + 1;
    }
    return -1;
  }

  // Writes interleaved s16le samples into the source, as a microphone would deliver them.
  static void write(const PipeSource& s, const std::vector<int16_t>& samples) {
    write_bytes(s, reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(int16_t));
  }

  // Writes raw bytes in the source's own sample format.
  static void write_bytes(const PipeSource& s, const char* data, size_t size) {
    ::signal(SIGPIPE, SIG_IGN);  // a daemon that died fails the write instead of killing the test
    int fd = ::open(s.fifo.c_str(), O_WRONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + s.fifo);
    const char* p = data;
    size_t left = size;
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    ::close(fd);
  }

  const std::string& dir() const { return dir_; }

 private:
  // A loopback port nobody listens on now.
  static int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (fd >= 0) ::close(fd);
      throw std::runtime_error("no free loopback port");
    }
    ::close(fd);
    return ntohs(address.sin_port);
  }

  Options options_;
  int tcpPort_ = 0;
  TempDir folder_{"parlet-pulse", "/tmp"};  // removed after the daemon has stopped
  std::string dir_ = folder_.path().string();
  std::string socket_;
  pid_t pid_ = -1;
};

// Speech from espeak-ng, converted by sox to interleaved s16le at `rate` with `channels`, framed by `pad_seconds`
// of silence on both sides. Empty when the tools fail.
inline std::vector<int16_t> spoken(const std::string& dir, const std::string& text, int rate, int channels,
                                   double pad_seconds = 0.5) {
  std::string wav = dir + "/speech.wav", raw = dir + "/speech.raw";
  int status = 0;
  run_command("espeak-ng -w " + wav + " \"" + text + "\" 2>&1", &status);
  if (status != 0) return {};
  run_command("sox " + wav + " -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                  " -t raw -e signed -b 16 " + raw + " pad " + std::to_string(pad_seconds) + " " +
                  std::to_string(pad_seconds) + " 2>&1",
              &status);
  if (status != 0) return {};
  std::ifstream in(raw, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

}  // namespace sorvane::testkit
