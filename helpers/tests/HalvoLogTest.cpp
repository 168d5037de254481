// The suite's logging: level names and masks from the level suite, the line format, one delivery per statement,
// the mask tested before the argument is built, lines kept at exit.

#include "HalvoLog/FunctionName.h"
#include "HalvoLog/HalvoLog.h"
#include "HalvoLog/LogDispatcher.h"
#include "HalvoLog/LoggerFormatterClassName.h"
#include "HalvoLog/SystemLogSink.h"

#include "platform/fake/FakeSystemLog.h"
#include "platform/linux/JournalSystemLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

// Follows a log statement from the level entry in a settings file, through the mask that lets it
// pass or drops it, to the dispatcher's queue, the formatter and the system-log sink. The mask,
// the dispatcher and the sink are shared by the whole process, so a test first puts them into the
// state it needs. Tests that read output install their own log target and take it out again at the
// end. Ordinary statements are queued, so flush() comes before their output is read; HLogSystem
// lines need no flush.
extern char** environ;

namespace halvo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Built from local time, so the formatted text is the same in whatever time zone the test runs.
// The small numbers show the zero padding: 9:05:07 and 42 ms must print as "09:05:07:042".
int64_t fixedClock() {
  return QDateTime(QDate(2025, 1, 31), QTime(9, 5, 7, 42)).toMSecsSinceEpoch();
}

// A level suite in a private XDG_CONFIG_HOME.
class LevelSuite {
 public:
  // dir_ is already constructed when this body runs, so its path is valid. The variable is
  // process-wide, so just one LevelSuite may be alive at a time.
  LevelSuite() { qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit()); }
  ~LevelSuite() { qunsetenv("XDG_CONFIG_HOME"); }

  // `member` is the JSON of the "level" entry in the store's file format, or empty for no entry.
  void write(const QByteArray& member) {
    // QFile does not create missing folders.
    QDir().mkpath(dir_.path() + "/com.tarnwick.tklog");
    QFile file(dir_.path() + "/com.tarnwick.tklog/defaults.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Opening with WriteOnly has emptied the file, so a second write() replaces the first. With an
    // empty member the file exists but holds "{}", which is a different case from having no file.
    file.write(member.isEmpty() ? QByteArray("{}") : "{\"level\": " + member + "}");
  }

 private:
  QTemporaryDir dir_;
};

// Captures the system-log sink's output on a pipe, through the journal's standard-error fallback.
class PipeLog {
 public:
  PipeLog() {
    // The write end stays open, so a blocking read in messages() would hang once the pipe is
    // empty; non-blocking, it returns -1. It also means a full pipe takes no more, so this class
    // suits a few lines, and the test with many statements uses a fake log.
    EXPECT_EQ(::pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0);
    SystemLogSink::sharedInstance()->setSystemLog(
        std::make_shared<sorvane::platform::JournalSystemLog>("halvo-test", false, fds_[1]));
  }
  ~PipeLog() {
    // The sink lets go of the pipe before it is closed, so that no line is written to a closed or
    // reused descriptor.
    SystemLogSink::sharedInstance()->setSystemLog(nullptr);
    ::close(fds_[0]);
    ::close(fds_[1]);
  }

  // The messages written so far (the text after the fallback line's "[subsystem:category] " prefix).
  std::vector<std::string> messages() {
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(fds_[0], buffer, sizeof buffer)) > 0) pending_.append(buffer, static_cast<size_t>(n));
    // pending_ is never shortened, so each call returns all messages since the start, not just the
    // new ones. A last line without its newline is held back until the rest arrives.
    std::vector<std::string> out;
    size_t start = 0, end;
    while ((end = pending_.find('\n', start)) != std::string::npos) {
      std::string line = pending_.substr(start, end - start);
      // The first "] " ends the prefix. Later ones, as in "[INFO] [main] ", belong to the message
      // and stay.
      const size_t prefix = line.find("] ");
      out.push_back(prefix == std::string::npos ? line : line.substr(prefix + 2));
      start = end + 1;
    }
    return out;
  }

 private:
  int fds_[2] = {-1, -1};
  std::string pending_;
};

// --- level suite ------------------------------------------------------------------------------------------------

struct LevelCase {
  const char* name;
  QByteArray member;
  int32_t expected;
};
// GoogleTest would otherwise print the raw bytes of the struct in its output.
void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class LevelSuiteTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelSuiteTest, SetupSetsTheMaskFromTheLevelKey) {
  LevelSuite suite;
  suite.write(GetParam().member);
  // A start value other than 0 lets the absent case, which keeps 3, be told apart from the bad
  // values, which set 0.
  ddLogLevel.store(3);
  HalvoLogger::setup();
  EXPECT_EQ(ddLogLevel.load(), GetParam().expected);
}

// Each level adds one bit to those before it: ERROR 1, WARN 1+2=3, INFO 3+4=7, DEBUG 7+8=15,
// VERBOSE 15+16=31. The words are case-sensitive, and a present entry with an unknown word, empty
// text or the wrong type turns logging off. The case names become test names, so they may hold
// just letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Levels, LevelSuiteTest,
    ::testing::Values(LevelCase{"error", R"({"type": "string", "value": "ERROR"})", 1},
                      LevelCase{"warn", R"({"type": "string", "value": "WARN"})", 3},
                      LevelCase{"info", R"({"type": "string", "value": "INFO"})", 7},
                      LevelCase{"debug", R"({"type": "string", "value": "DEBUG"})", 15},
                      LevelCase{"verbose", R"({"type": "string", "value": "VERBOSE"})", 31},
                      LevelCase{"off", R"({"type": "string", "value": "OFF"})", 0},
                      LevelCase{"lower_case", R"({"type": "string", "value": "debug"})", 0},
                      LevelCase{"unknown_word", R"({"type": "string", "value": "LOUD"})", 0},
                      LevelCase{"empty_text", R"({"type": "string", "value": ""})", 0},
                      LevelCase{"number", R"({"type": "integer", "value": 15})", 0},
                      LevelCase{"absent_keeps_the_start_value", "", 3}),
    [](const ::testing::TestParamInfo<LevelCase>& info) { return std::string(info.param.name); });

TEST(LevelSuite, AbsentKeyKeepsTheMaskAnEarlierSetupSet) {
  LevelSuite suite;
  suite.write(R"({"type": "string", "value": "DEBUG"})");
  HalvoLogger::setup();
  ASSERT_EQ(ddLogLevel.load(), 15);
  suite.write("");
  // Reads the file again, finds no entry and leaves the 15 from the first setup alone.
  HalvoLogger::setup();
  EXPECT_EQ(ddLogLevel.load(), 15);
}

TEST(LevelSuite, NoFileAtAllKeepsTheMask) {
  LevelSuite suite;
  // No level word gives 9, so finding it afterwards proves that setup() did not touch the mask.
  ddLogLevel.store(9);
  HalvoLogger::setup();
  EXPECT_EQ(ddLogLevel.load(), 9);
}

// --- line format --------------------------------------------------------------------------------------------------

TEST(LineFormat, FixedTimeLevelQueueFileLineFunctionMessage) {
  LoggerFormatterClassName formatter;
  LogMessage m;
  m.flag = kLogFlagDebug;
  m.timestampMs = fixedClock();
  m.queueLabel = "main";
  m.file = "/src/helpers/src/Common/HalvoCommon.cpp";
  m.line = 37;
  m.function = "static QString halvo::HalvoCommon::saveFile(const QString&, const QString&)";
  m.message = QStringLiteral("START");
  // The path is cut to its file name, and the signature loses "static QString", the outer
  // namespace and the parameters.
  EXPECT_EQ(formatter.formatLogMessage(m).toStdString(),
            "2025/01/31 09:05:07:042 [DEBUG] [main] [HalvoCommon.cpp:37 HalvoCommon::saveFile] START");
  // The message is never a format: placeholders and percent signs stay as written.
  m.message = QStringLiteral("50% of %1 %@");
  // If the message were put in before another chained QString::arg, its "%1" would be taken for a
  // placeholder and replaced.
  EXPECT_THAT(formatter.formatLogMessage(m).toStdString(), ::testing::EndsWith("] 50% of %1 %@"));
}

TEST(LineFormat, LevelNamesAndUnknownFlags) {
  LoggerFormatterClassName formatter;
  // A name belongs to exactly one bit. Two bits together (3), none (0) and a bit beyond VERBOSE
  // (32) are all unknown.
  const std::vector<std::pair<int32_t, const char*>> cases{
      {1, "[ERROR]"}, {2, "[WARN]"}, {4, "[INFO]"}, {8, "[DEBUG]"}, {16, "[VERBOSE]"}, {3, "[UNKNOWN]"},
      {0, "[UNKNOWN]"}, {32, "[UNKNOWN]"}};
  for (const auto& [flag, name] : cases) {
    LogMessage m;
    m.flag = flag;
    EXPECT_THAT(formatter.formatLogMessage(m).toStdString(), HasSubstr(name)) << "flag " << flag;
  }
}

TEST(LineFormat, MillisecondsAndSecondsRollOver) {
  LogDateFormatter dates;
  const int64_t base = QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 999)).toMSecsSinceEpoch();
  EXPECT_EQ(dates.format(base).toStdString(), "2025/12/31 23:59:59:999");
  // One millisecond carries through to the year, so text kept from the second before must not be
  // used again.
  EXPECT_EQ(dates.format(base + 1).toStdString(), "2026/01/01 00:00:00:000");
  EXPECT_EQ(dates.format(base).toStdString(), "2025/12/31 23:59:59:999");  // the cache follows back
}

// At most the last two parts of the name are kept. The hard cases are the "(int)" inside a
// template argument of the return type, which must not be taken for the parameter list, the first
// "()" of operator(), which belongs to the name, and a lambda, which takes the name of its
// enclosing method. Text that is no signature comes back unchanged.
TEST(LineFormat, FunctionNamesBecomeClassAndMethod) {
  const std::vector<std::pair<const char*, const char*>> cases{
      {"static QString halvo::HalvoCommon::saveFile(const QString&, const QString&)", "HalvoCommon::saveFile"},
      {"int main(int, char**)", "main"},
      {"void halvo::Outer<int>::run() [with T = int]", "Outer<int>::run"},
      {"std::function<void(int)> a::b::C::make(int)", "C::make"},
      {"halvo::HalvoCommon::loadFile(const QString&, bool)::<lambda()>", "HalvoCommon::loadFile"},
      {"void halvo::X::operator()(int) const", "X::operator()"},
      {"not a signature", "not a signature"}};
  for (const auto& [in, out] : cases) EXPECT_EQ(FunctionName::shortName(in).toStdString(), out) << in;
}

// The numbers are syslog priorities: 3 error, 6 info, 7 debug. Syslog has nothing below debug, so
// DEBUG and VERBOSE share 7.
TEST(SystemLogPriority, FollowsTheFlag) {
  using sorvane::platform::JournalSystemLog;
  EXPECT_EQ(JournalSystemLog::priority(SystemLogSink::levelFor(kLogFlagError)), 3);
  EXPECT_EQ(JournalSystemLog::priority(SystemLogSink::levelFor(kLogFlagInfo)), 6);
  EXPECT_EQ(JournalSystemLog::priority(SystemLogSink::levelFor(kLogFlagDebug)), 7);
  EXPECT_EQ(JournalSystemLog::priority(SystemLogSink::levelFor(kLogFlagVerbose)), 7);
}

// --- statements -----------------------------------------------------------------------------------------------

TEST(Statements, OneLinePerStatementAfterTwoSetups) {
  LevelSuite suite;
  suite.write(R"({"type": "string", "value": "INFO"})");
  PipeLog pipe;
  // With a fixed clock the whole line, time included, can be compared.
  LogDispatcher::shared().setClock(&fixedClock);
  HalvoLogger::setup();
  // The second setup must not add a second sink, or each statement would be written twice.
  HalvoLogger::setup();
  EXPECT_EQ(LogDispatcher::shared().sinkCount(), 1u);
  // Both statements share one source line, so __LINE__ gives the number that the log line must
  // show.
  HLogInfo("hello"); const unsigned line = __LINE__;
  HLogDebug("not at INFO");
  HalvoLogger::flush();
  const std::string expected = "2025/01/31 09:05:07:042 [INFO] [main] [HalvoLogTest.cpp:" + std::to_string(line) +
                               " Statements_OneLinePerStatementAfterTwoSetups_Test::TestBody] hello";
  EXPECT_THAT(pipe.messages(), ElementsAre(expected));
}

TEST(Statements, ArgumentIsNotEvaluatedWhenTheMaskDropsTheStatement) {
  PipeLog pipe;
  HalvoLogger::setupAppleSystemLogger(UINT64_MAX);
  // Mask 3 holds the error and warning bits. It is set after the setup call, so the value the
  // statements meet is this one.
  ddLogLevel.store(3);
  int built = 0;
  auto message = [&] {
    ++built;
    return QStringLiteral("expensive");
  };
  HLogDebug(message());
  HLogInfo(message());
  EXPECT_EQ(built, 0);
  HLogWarn(message());
  HalvoLogger::flush();
  // Exactly one: the statement that passes builds its argument once, and the two dropped ones
  // never do.
  EXPECT_EQ(built, 1);
  EXPECT_EQ(pipe.messages().size(), 1u);
}

TEST(Statements, ThreadNameIsTheQueueLabel) {
  PipeLog pipe;
  HalvoLogger::setupAppleSystemLogger(UINT64_MAX);
  ddLogLevel.store(7);
  std::thread worker([] {
    // Linux allows 15 characters in a thread name and refuses longer ones; "downloader" has 10.
    pthread_setname_np(pthread_self(), "downloader");
    HLogInfo("from the worker");
  });
  // The thread has ended before the flush, so its name has to be taken when the statement runs,
  // not when the line is written.
  worker.join();
  HalvoLogger::flush();
  const auto lines = pipe.messages();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("[INFO] [downloader] ["));
}

TEST(Statements, DirectLinesBypassTheMaskAndAreWrittenAtOnce) {
  PipeLog pipe;
  ddLogLevel.store(0);
  HLogSystem("File not found.");
  // The exact match also shows that no time, level or function is put in front of such a line.
  EXPECT_THAT(pipe.messages(), ElementsAre("File not found."));  // no flush needed
}

TEST(Statements, OrderIsKeptAcrossManyStatementsAndBackPressure) {
  auto log = std::make_shared<sorvane::platform::FakeSystemLog>();
  SystemLogSink::sharedInstance()->setSystemLog(log);
  HalvoLogger::setupAppleSystemLogger(UINT64_MAX);
  ddLogLevel.store(7);
  // Three times what the queue holds, so the loop can outrun the writer. Statements must then wait
  // for room: the count below allows no lost line.
  constexpr int kCount = static_cast<int>(LogDispatcher::kMaxQueued) * 3;
  for (int i = 0; i < kCount; ++i) HLogInfo(QString::number(i));
  HalvoLogger::flush();
  const auto records = log->records();
  ASSERT_EQ(records.size(), static_cast<size_t>(kCount));
  // Checks a sample, every 997th record. The "] " in front pins the whole number: without it
  // "1997" would also pass for "997".
  for (int i = 0; i < kCount; i += 997) EXPECT_TRUE(records[i].message.endsWith(QStringLiteral("] ") + QString::number(i)));
  // The steps of 997 need not hit the last record, so it is checked by itself.
  EXPECT_TRUE(records.back().message.endsWith(QStringLiteral("] ") + QString::number(kCount - 1)));
  SystemLogSink::sharedInstance()->setSystemLog(nullptr);
}

// A program that logs and calls exit() at once still writes every line.
TEST(Statements, LinesQueuedBeforeExitAreWritten) {
  // With O_CLOEXEC the child does not keep the two pipe descriptors themselves. The copy made on
  // descriptor 2 does not carry the flag, so its standard error reaches the pipe.
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // posix_spawn takes its arguments as non-const char pointers, hence arrays and not string
  // literals.
  char program[] = HALVO_TEST_PROBE;
  char mode[] = "log-exit";
  char count[] = "500";
  char* argv[] = {program, mode, count, nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program, &actions, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  // The parent's write end is closed by now. If it were still open, the read below would never see
  // the end of the output.
  std::string output;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
  ::close(fds[0]);
  int status = 0;
  // Waiting comes after reading: a child blocked on a full pipe would never exit.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_THAT(output, HasSubstr("] line 1 of 500\n"));
  EXPECT_THAT(output, HasSubstr("[INFO] [main] [HalvoProbeMain.cpp:"));
  // The last line is the one most easily lost at exit, so the output must end with it, newline
  // included.
  EXPECT_THAT(output, ::testing::EndsWith("] line 500 of 500\n"));
}

}  // namespace
}  // namespace halvo
