// Child processes: what the child gets (arguments, environment, descriptors, signal mask), its standard error, its
// end, and that it ends with the thread that launched it.
#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <mutex>
#include <thread>

namespace sorvane::platform {
namespace {

// Runs a shell command as the child; collects its standard error.
class ShellChild {
 public:
  explicit ShellChild(const QString& script, QList<QPair<QString, QString>> env = {}) {
    ChildProcessSpec spec;
    spec.executable = "/bin/sh";
    spec.arguments = {"-c", script, "child"};
    spec.addedEnvironment = std::move(env);
    spec.onStandardError = [this](const QByteArray& chunk) {
      std::lock_guard lock(mutex_);
      err_ += chunk;
    };
    auto launched = systemLauncher().launch(std::move(spec));
    if (launched) process = std::move(*launched);
  }
  QByteArray err() {
    std::lock_guard lock(mutex_);
    return err_;
  }
  std::unique_ptr<ChildProcess> process;

 private:
  std::mutex mutex_;
  QByteArray err_;
};

TEST(ChildProcess, ChildGetsArgumentsAddedEnvironmentAndNothingElse) {
  qputenv("SORVANE_CHILD_INHERITED", "yes");
  qputenv("SORVANE_CHILD_REPLACED", "old");
  // Keep a descriptor open without close-on-exec: the child must not see it.
  const int leaked = ::dup(STDOUT_FILENO);
  ShellChild child(
      "echo \"arg=$0 in=$SORVANE_CHILD_INHERITED rep=$SORVANE_CHILD_REPLACED tok=$PARLET_AUTH_TOKEN\" >&2;"
      "read x || echo stdin-empty >&2;"
      // ls replaces the shell, so it lists what the child was given plus its own directory descriptor (3); a
      // pipeline or a redirected command would show the shell's own passing descriptors too.
      "exec ls /proc/self/fd >&2",
      {{"SORVANE_CHILD_REPLACED", "new"}, {"PARLET_AUTH_TOKEN", "secret"}});
  ::close(leaked);
  ASSERT_TRUE(child.process);
  const auto exit = child.process->waitForExit(std::chrono::seconds(10));
  ASSERT_TRUE(exit);
  EXPECT_EQ(*exit, (ChildExit{false, 0}));
  child.process.reset();  // the watcher has read everything
  const QByteArray err = child.err();
  EXPECT_TRUE(err.contains("arg=child in=yes rep=new tok=secret")) << err.toStdString();
  EXPECT_TRUE(err.endsWith("stdin-empty\n0\n1\n2\n3\n")) << err.toStdString();
}

TEST(ChildProcess, ChildStartsWithAnEmptySignalMask) {
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  sigaddset(&blocked, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  ChildProcessSpec spec;
  std::mutex m;
  QByteArray out;
  spec.onStandardError = [&](const QByteArray& chunk) {
    std::lock_guard lock(m);
    out += chunk;
  };
  // Standard output is the null device: grep reports on standard error.
  spec.executable = "/bin/sh";
  spec.arguments = {"-c", "exec grep SigBlk /proc/self/status >&2"};
  auto launched = systemLauncher().launch(std::move(spec));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ASSERT_TRUE(launched);
  auto process = std::move(*launched);
  ASSERT_TRUE(process->waitForExit(std::chrono::seconds(10)));
  process.reset();
  std::lock_guard lock(m);
  EXPECT_EQ(out, "SigBlk:\t0000000000000000\n");
}

TEST(ChildProcess, ExitStatusSignalsAndExitHandler) {
  ShellChild exits("exit 3");
  ASSERT_TRUE(exits.process);
  EXPECT_EQ(exits.process->waitForExit(std::chrono::seconds(10)), (ChildExit{false, 3}));
  EXPECT_FALSE(exits.process->isRunning());
  EXPECT_FALSE(exits.process->sendSignal(SIGTERM));
  std::optional<ChildExit> late;
  exits.process->setExitHandler([&](ChildExit e) { late = e; });  // already ended: called at once
  EXPECT_EQ(late, (ChildExit{false, 3}));
  EXPECT_EQ(late->description(), "exit status 3");

  ShellChild sleeps("exec sleep 600");
  ASSERT_TRUE(sleeps.process);
  std::mutex m;
  std::condition_variable cv;
  std::optional<ChildExit> seen;
  sleeps.process->setExitHandler([&](ChildExit e) {
    std::lock_guard lock(m);
    seen = e;
    cv.notify_all();
  });
  EXPECT_TRUE(sleeps.process->isRunning());
  EXPECT_FALSE(sleeps.process->waitForExit(std::chrono::milliseconds(10)));
  EXPECT_TRUE(sleeps.process->sendSignal(SIGTERM));
  std::unique_lock lock(m);
  ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.has_value(); }));
  EXPECT_EQ(*seen, (ChildExit{true, SIGTERM}));
  EXPECT_EQ(seen->description(), "signal 15");
}

TEST(ChildProcess, ExecFailureIsTheLaunchError) {
  ChildProcessSpec spec;
  spec.executable = "/nonexistent/parlet";
  const auto launched = systemLauncher().launch(spec);
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.error().errnoValue, ENOENT);
  EXPECT_EQ(launched.error().message, "exec /nonexistent/parlet: No such file or directory");
}

TEST(ChildProcess, ChildEndsWithTheThreadThatLaunchedIt) {
  std::unique_ptr<ChildProcess> process;
  std::thread launcher([&] {
    ChildProcessSpec spec;
    spec.executable = "/bin/sleep";
    spec.arguments = {"600"};
    auto launched = systemLauncher().launch(spec);
    if (launched) process = std::move(*launched);
  });
  launcher.join();
  ASSERT_TRUE(process);
  EXPECT_EQ(process->waitForExit(std::chrono::seconds(10)), (ChildExit{true, SIGTERM}));
}

}  // namespace
}  // namespace sorvane::platform
