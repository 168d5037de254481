#pragma once
// Support for the local engine's end-to-end tests: the ParletService fixture over a throw-away install tree (the
// built parlet, the trained test model and Silero), a loopback listener held by the test, and stream event capture.
#include "EngineTestSupport.h"
#include "InstallTree.h"
#include "ParletProcess.h"

#include "src/engine/EnginePidFile.h"
#include "src/engine/ParletService.h"

#include "platform/fake/FakeChildProcess.h"
#include "platform/fake/FakeSystemLog.h"

#include <QFile>
#include <QRegularExpression>

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTask>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <condition_variable>
#include <mutex>

namespace sorvane::engine::test {


using testkit::InstallTree;

// True once the process behind `pid` has ended (watched through a process descriptor, no polling).
inline bool endsWithin(pid_t pid, std::chrono::milliseconds timeout) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd < 0) return true;  // already gone
  pollfd p{fd, POLLIN, 0};
  const bool ended = ::poll(&p, 1, static_cast<int>(timeout.count())) > 0;
  ::close(fd);
  return ended;
}

inline bool alive(pid_t pid) { return pid > 0 && ::kill(pid, 0) == 0 && !endsWithin(pid, std::chrono::milliseconds(0)); }

// A TCP listener on a loopback address held by the test; counts the connections it accepts.
class LoopbackListener {
 public:
  explicit LoopbackListener(bool ipv6, int port = 0) {
    fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage s{};
    socklen_t len;
    if (ipv6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&s);
      a->sin6_family = AF_INET6;
      a->sin6_addr = in6addr_loopback;
      a->sin6_port = htons(static_cast<uint16_t>(port));
      len = sizeof *a;
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&s);
      a->sin_family = AF_INET;
      a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      a->sin_port = htons(static_cast<uint16_t>(port));
      len = sizeof *a;
    }
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&s), len) != 0 || ::listen(fd_, 16) != 0)
      throw std::runtime_error("cannot listen on loopback");
    socklen_t got = sizeof s;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&s), &got);
    port_ = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6*>(&s)->sin6_port : reinterpret_cast<sockaddr_in*>(&s)->sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  int port() const { return port_; }
  // Connections waiting to be accepted, taken now.
  int acceptPending() {
    int n = 0;
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return n;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return n;
      ::close(c);
      ++n;
    }
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Stream events, collected on the engine's thread; the test waits for a count.
class EventLog {
 public:
  SpeechEngine::EventHandler handler() {
    return [this](EngineStreamEvent e) {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
      changed_.notify_all();
    };
  }
  std::vector<EngineStreamEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  bool waitFor(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<EngineStreamEvent> events_;
};

class ParletServiceTest : public ::testing::Test {
 protected:
  void SetUp() override { test::application(); }

  ParletServiceOptions options(const InstallTree& tree) {
    ParletServiceOptions o;
    o.bundle = {QString::fromStdString(tree.share().string()), QString::fromStdString(tree.bin().string())};
    o.preferredPort = 0;
    o.runtimeFolder = runtime_.qpath();
    o.log = &log_;
    o.hotWordWeight = [] { return 3.0f; };
    return o;
  }

  static EngineResult<void> start(ParletService& service) { return QCoro::waitFor(service.start()); }

  static EngineResult<std::optional<RecognitionResult>> transcribe(ParletService& service, AudioSamples samples) {
    return QCoro::waitFor(service.transcribe(std::move(samples), 16000));
  }

  bool logged(const QString& text) const {
    for (const auto& r : log_.records())
      if (r.message.contains(text)) return true;
    return false;
  }

  TempFolder runtime_;
  TempFolder work_;
  platform::FakeSystemLog log_;
};

}  // namespace sorvane::engine::test
