#pragma once
// Support for the local engine's end-to-end tests: the ParletService fixture over a throw-away install tree (the
// built parlet, the trained test model and Silero), a loopback listener held by the test, and stream event capture.
#include "EngineTestSupport.h"
#include "LoopbackListener.h"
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
