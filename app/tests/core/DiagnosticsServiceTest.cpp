/*
 * Checks how DiagnosticsService records crashes and exports logs, two jobs that meet in crash.log
 * inside a temporary folder. Crashes are real: a forked child installs the handler and dies, then
 * the parent judges its wait status and the records it left. Export tests stay in the test process
 * and compare the exported text, most of them with a fixed clock and prepared reader output. The
 * asynchronous ones use a real worker thread and process Qt's events by hand.
 */
#include "src/core/DiagnosticsService.h"

#include "FakeClock.h"
#include "platform/fake/FakeLogExportReader.h"
#include "platform/fake/FakeSystemLog.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include "QtPrinters.h"

#include "platform/PooledRun.h"
#include "platform/ThreadSignalStack.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace sorvane {
namespace {

using platform::FakeLogExportReader;
using platform::FakeSystemLog;
using platform::LogLevel;
using platform::LogReadResult;
using platform::Logger;

const QString kVersion = QStringLiteral("Sorvane Quorel 1.2.0 (45)");

QString readText(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QStringLiteral("<missing>");
}

// Runs `body` in a forked child with the crash handler installed; returns the child's wait status.
template <class Body>
int runCrashingChild(const QString& folder, Body body) {
  // The child ends through _exit or a signal and does not return, so it skips the destructor of
  // its copy of the test's QTemporaryDir, which would delete the folder the parent still has to
  // read.
  const pid_t pid = fork();
  if (pid == 0) {
    // A core size limit of zero keeps these deliberate crashes from leaving core files behind.
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    FakeSystemLog log;
    FakeLogExportReader reader;
    DiagnosticsService service(folder, kVersion, reader, Clock::system(), Logger(QStringLiteral("Diagnostics"), log));
    service.installCrashHandler();
    // Exit codes 90, 91 and 92 mark a child that ended without crashing, which makes WIFSIGNALED
    // false. In a printed wait status, 90 shows as 90 * 256 = 23040.
    if (log.messages(LogLevel::Info) != QStringList{"Crash handler installed"}) _exit(90);
    body();
    _exit(91);  // the body was expected to end the process
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// A missing file also gives one piece, the text <missing>, so a size of 1 does not by itself prove
// that a record exists.
QStringList records(const QString& folder) {
  return readText(folder + "/crash.log").split(QStringLiteral("\n---\n"));
}

class CrashSignalTest : public ::testing::TestWithParam<int> {};

TEST_P(CrashSignalTest, RecordsTheSignalAndDiesOfIt) {
  QTemporaryDir dir;
  const int signalNumber = GetParam();
  const int status = runCrashingChild(dir.path(), [&] { raise(signalNumber); });
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  // Recording must not swallow the signal: the parent has to see a death by the same signal, not a
  // normal exit.
  EXPECT_EQ(WTERMSIG(status), signalNumber);
  const QStringList lines = readText(dir.path() + "/crash.log").split('\n');
  ASSERT_EQ(lines.size(), 5) << readText(dir.path() + "/crash.log").toStdString();
  EXPECT_EQ(lines[0], "---");
  EXPECT_TRUE(lines[1].startsWith("date: 20") && lines[1].endsWith("Z"));
  EXPECT_EQ(lines[2], "version: " + kVersion);
  EXPECT_EQ(lines[3], QString("kind: signal %1").arg(signalNumber));
  EXPECT_EQ(lines[4], "detail: -");
}

INSTANTIATE_TEST_SUITE_P(FatalSignals, CrashSignalTest,
                         ::testing::Values(SIGILL, SIGABRT, SIGFPE, SIGSEGV, SIGBUS, SIGTRAP),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Gives readable test names: SIGILL yields ILL, without the SIG prefix.
                           return std::string(sigabbrev_np(info.param));
                         });

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
// The volatile array and the addition after the call keep the recursion from being turned into a
// loop, so the stack grows by at least 512 bytes per call.
[[gnu::noinline]] int recurseForever(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return recurseForever(depth + 1) + frame[0];
}
#pragma GCC diagnostic pop

TEST(CrashHandler, StackOverflowIsRecorded) {
  QTemporaryDir dir;
  const int status = runCrashingChild(dir.path(), [] {
    // 1 << 20 is 1 MiB, used up within about 2048 calls of 512 bytes or more. The handler cannot
    // run on the full stack, so a record also shows that it has another one.
    rlimit small{1 << 20, 1 << 20};  // a small stack overflows quickly
    setrlimit(RLIMIT_STACK, &small);
    recurseForever(0);
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(readText(dir.path() + "/crash.log").contains("\nkind: signal 11\ndetail: -"));
}

TEST(CrashHandler, StackOverflowOnAnApplicationThreadIsRecorded) {
  QTemporaryDir dir;
  const int status = runCrashingChild(dir.path(), [] {
    std::thread worker([] {
      // An alternate signal stack belongs to a single thread, so this thread needs its own. The
      // object has to live through the recursion, or the handler would have no stack left to run
      // on.
      const platform::ThreadSignalStack signalStack;
      if (!signalStack.installed()) _exit(92);
      recurseForever(0);
    });
    worker.join();
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(readText(dir.path() + "/crash.log").contains("\nkind: signal 11\ndetail: -"));
}

TEST(CrashHandler, StackOverflowInAPooledTaskIsRecorded) {
  QTemporaryDir dir;
  const int status = runCrashingChild(dir.path(), [] {
    QThreadPool pool;
    // The task sets up no signal stack itself, unlike the thread in the test above, yet its
    // overflow has to be recorded as well.
    QFuture<int> overflow = platform::runPooled(&pool, [] { return recurseForever(0); });
    overflow.waitForFinished();
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
  EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  EXPECT_TRUE(readText(dir.path() + "/crash.log").contains("\nkind: signal 11\ndetail: -"));
}

TEST(CrashHandler, CrashFileIsPrivate) {
  QTemporaryDir dir;
  // Neither folder level exists yet, so the modes checked below are not inherited from test setup.
  // The mask 0777 drops the file type bits and leaves the permissions.
  const QString folder = dir.filePath("app/support");
  const int status = runCrashingChild(folder, [] { raise(SIGABRT); });
  ASSERT_TRUE(WIFSIGNALED(status));
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(folder + "/crash.log").constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(QFile::encodeName(folder).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(CrashHandler, UncaughtExceptionGivesOneRecordWithTypeReasonAndStack) {
  QTemporaryDir dir;
  const int status = runCrashingChild(dir.path(), [] {
    // Thrown on a thread of its own: nothing up the stack catches it.
    std::thread([] { throw std::runtime_error("disk on fire"); }).join();
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGABRT);
  const QStringList all = records(dir.path());
  // An uncaught exception ends in abort, which raises SIGABRT after the exception was noted; that
  // signal must not add a second record.
  ASSERT_EQ(all.size(), 1) << readText(dir.path() + "/crash.log").toStdString();
  const QStringList lines = all[0].split('\n');
  // Five fixed lines plus 1 to 30 stack lines give 6 to 35.
  ASSERT_GE(lines.size(), 6);
  EXPECT_LE(lines.size(), 35);
  EXPECT_EQ(lines[3], "kind: NSException");
  EXPECT_EQ(lines[4], "detail: std::runtime_error: disk on fire");
}

TEST(CrashHandler, ExceptionWithoutReasonHasAHyphen) {
  QTemporaryDir dir;
  // An int has no what(), so the detail holds the type name and a hyphen in place of the reason.
  const int status = runCrashingChild(dir.path(), [] { std::thread([] { throw 42; }).join(); });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_TRUE(readText(dir.path() + "/crash.log").contains("\nkind: NSException\ndetail: int: -"));
}

TEST(CrashHandler, NewestCrashComesFirstAcrossRuns) {
  QTemporaryDir dir;
  runCrashingChild(dir.path(), [] { raise(SIGFPE); });
  runCrashingChild(dir.path(), [] { raise(SIGBUS); });
  const QStringList all = records(dir.path());
  ASSERT_EQ(all.size(), 2);
  // On x86 and ARM Linux SIGBUS is 7 and SIGFPE is 8, so the second child's record stands before
  // the one it found in the file.
  EXPECT_TRUE(all[0].contains("kind: signal 7"));
  EXPECT_TRUE(all[1].contains("kind: signal 8"));
}

// --- export -----------------------------------------------------------------------------------------------------

class LogExportTest : public ::testing::Test {
 protected:
  LogExportTest() : service(dir.path() + "/app", kVersion, reader, clock, Logger(QStringLiteral("Diagnostics"), log)) {}

  void setOutput(const QByteArray& output) { reader.setResult({LogReadResult::Status::Read, output, {}}); }
  QString destination() const { return dir.filePath("sorvane-20261217-1130.txt"); }

  QTemporaryDir dir;
  FakeClock clock{QDateTime(QDate(2026, 12, 17), QTime(11, 30, 5), QTimeZone::utc())};
  FakeSystemLog log;
  FakeLogExportReader reader;
  // Must stay the last member: it is built from dir, reader, clock and log, and is destroyed
  // before them.
  DiagnosticsService service;
};

TEST_F(LogExportTest, WritesHeaderCrashRecordsAndLog) {
  service.appendCrashRecord("signal 11", "-", {});
  setOutput("2026-12-17T11:00:00+0000 host Sorvane[1]: hello\n");
  ASSERT_TRUE(service.exportLogs(destination()));
  // The stored crash record ends without a newline; the export adds one after "detail: -", ahead
  // of the blank line and the log heading.
  EXPECT_EQ(readText(destination()),
            "# Sorvane Quorel 1.2.0 (45)\n"
            "# exported: 2026-12-17T11:30:05Z\n"
            "\n## crash records\n"
            "---\ndate: 2026-12-17T11:30:05Z\nversion: Sorvane Quorel 1.2.0 (45)\nkind: signal 11\ndetail: -\n"
            "\n## log (last 30m)\n"
            "2026-12-17T11:00:00+0000 host Sorvane[1]: hello\n");
  EXPECT_EQ(reader.lastSubsystem, "com.sorvane-dictation");
  EXPECT_EQ(reader.lastWindow, std::chrono::minutes(30));
  // 48 is the length of the log line above with its newline.
  EXPECT_EQ(log.messages(LogLevel::Info), QStringList{"Logs exported (48 bytes)"});
}

TEST_F(LogExportTest, LogSectionVariants) {
  struct Case {
    const char* name;
    LogReadResult result;
    const char* section;
  };
  // With no crash file, the crash section is left out. Output that is not valid UTF-8 counts as no
  // entries, while empty output leaves the heading with nothing below it.
  const Case cases[] = {
      {"empty_output_gives_empty_section", {LogReadResult::Status::Read, "", {}}, ""},
      {"invalid_utf8", {LogReadResult::Status::Read, "abc\xff\xfe", {}}, "(no entries)"},
      {"no_system_log", {LogReadResult::Status::NoSystemLog, "", "journald is not running"},
       "(no system log available: journald is not running)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reader.setResult(c.result);
    ASSERT_TRUE(service.exportLogs(destination()));
    EXPECT_EQ(readText(destination()), QString("# Sorvane Quorel 1.2.0 (45)\n# exported: 2026-12-17T11:30:05Z\n"
                                               "\n## log (last 30m)\n") +
                                           QString::fromUtf8(c.section));
  }
}

TEST_F(LogExportTest, CrashFileThatIsBlankOrNotUtf8IsLeftOut) {
  QDir().mkpath(dir.path() + "/app");
  for (const QByteArray& content : {QByteArray(""), QByteArray("\xff\xfe\xfd")}) {
    QFile f(service.crashFilePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    setOutput("x\n");
    ASSERT_TRUE(service.exportLogs(destination()));
    EXPECT_FALSE(readText(destination()).contains("## crash records"));
  }
}

TEST_F(LogExportTest, ByteCountIsTheToolOutputNotTheFile) {
  setOutput(QByteArray(1000, 'a'));
  ASSERT_TRUE(service.exportLogs(destination()));
  EXPECT_EQ(log.messages(LogLevel::Info), QStringList{"Logs exported (1000 bytes)"});
  EXPECT_GT(QFile(destination()).size(), 1000);
}

TEST_F(LogExportTest, ToolThatCannotStartFailsWithoutAFile) {
  reader.setResult({LogReadResult::Status::FailedToStart, "", "Permission denied"});
  EXPECT_FALSE(service.exportLogs(destination()));
  // A failed start must not leave a file holding just the header.
  EXPECT_FALSE(QFile::exists(destination()));
  EXPECT_EQ(log.messages(LogLevel::Error), QStringList{"Log export failed to start: Permission denied"});
}

TEST_F(LogExportTest, UnwritableDestinationFails) {
  setOutput("x\n");
  EXPECT_FALSE(service.exportLogs(dir.filePath("no/such/folder/out.txt")));
  const QStringList errors = log.messages(LogLevel::Error);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].startsWith("Log export failed to write: ")) << errors[0].toStdString();
  EXPECT_TRUE(log.messages(LogLevel::Info).isEmpty());
}

// Records the thread it reads on.
class ThreadNotingReader final : public platform::LogExportReader {
 public:
  LogReadResult read(const QString&, std::chrono::minutes) override {
    // Written on the worker; the tests read it after the callback or once the service is gone,
    // when the worker has finished with it.
    readThread = std::this_thread::get_id();
    return {LogReadResult::Status::Read, "line\n", {}};
  }
  std::thread::id readThread;
};

TEST(LogExportAsync, ReadsOnAWorkerAndFinishesOnTheCallersThread) {
  // QCoreApplication keeps references to argc and argv, so they must outlive it. The application
  // itself is needed for events to reach this thread.
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  ThreadNotingReader reader;
  FakeSystemLog log;
  DiagnosticsService service(dir.path(), kVersion, reader, Clock::system(), Logger(QStringLiteral("Diagnostics"), log));
  QObject context;
  std::optional<bool> result;
  std::thread::id doneThread;
  service.exportLogs(dir.filePath("out.txt"), &context, [&](bool ok) {
    result = ok;
    doneThread = std::this_thread::get_id();
  });
  // The callback arrives while this thread processes events, so the loop pumps them until there is
  // a result or ten seconds have passed.
  QDeadlineTimer deadline(10000);
  while (!result && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_TRUE(result);
  EXPECT_TRUE(*result);
  EXPECT_EQ(doneThread, std::this_thread::get_id());
  EXPECT_NE(reader.readThread, std::this_thread::get_id());
  EXPECT_TRUE(readText(dir.filePath("out.txt")).endsWith("## log (last 30m)\nline\n"));

}

TEST(LogExportAsync, ContextGoneBeforeTheLogIsReadGetsNoCallAndNoFile) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  ThreadNotingReader reader;
  FakeSystemLog log;
  bool called = false;
  {
    DiagnosticsService service(dir.path(), kVersion, reader, Clock::system(),
                               Logger(QStringLiteral("Diagnostics"), log));
    auto gone = std::make_unique<QObject>();
    service.exportLogs(dir.filePath("late.txt"), gone.get(), [&](bool) { called = true; });
    // This thread has processed no events since the export began, so the context is gone before
    // the callback could be delivered.
    gone.reset();
  }  // the service waits for its worker, so the reader is no longer in use
  // A default id would mean that no read took place; this shows that the worker did run, so the
  // missing callback is not due to idleness.
  EXPECT_NE(reader.readThread, std::thread::id());
  QCoreApplication::sendPostedEvents();  // the worker's hand-over to this thread
  EXPECT_FALSE(called);
  EXPECT_FALSE(QFile::exists(dir.filePath("late.txt")));
}

TEST_F(LogExportTest, AppendCrashRecordKeepsThirtyStackLines) {
  QStringList stack;
  for (int i = 0; i < 100; ++i) stack << QString("frame %1").arg(i);
  service.appendCrashRecord("NSException", "NSRangeException: index 3 beyond bounds", stack);
  const QStringList lines = readText(service.crashFilePath()).split('\n');
  // Five fixed lines and 30 of the 100 frames give 35, so index 34 holds frame 29.
  ASSERT_EQ(lines.size(), 35);
  EXPECT_EQ(lines[4], "detail: NSRangeException: index 3 beyond bounds");
  EXPECT_EQ(lines[34], "frame 29");
}

}  // namespace
}  // namespace sorvane
