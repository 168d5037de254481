/*
 * Runs the journal reader on small shell scripts in place of journalctl, so that arguments, output
 * and failures are known exactly. The fixture writes the script into its temporary folder, which
 * also serves as the journal directory the reader wants to find. Status tells the outcomes apart:
 * Read with the output, NoSystemLog when tool or directory is absent, FailedToStart when the tool
 * exists but cannot run.
 */
#include "platform/linux/JournalLogExportReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorvane::platform {
namespace {

using Status = LogReadResult::Status;

class JournalLogExportReaderTest : public ::testing::Test {
 protected:
  // A stand-in journalctl: a shell script with the given body.
  QString tool(const QByteArray& body) {
    const QString path = dir.filePath("journalctl");
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(body);
    // Closed before the path is returned, since Linux refuses to execute a file that is still open
    // for writing.
    f.close();
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
  }

  QTemporaryDir dir;
};

TEST_F(JournalLogExportReaderTest, PassesTheQueryAndReturnsStandardOutputOnly) {
  // The script prints one argument per line, which pins their exact order. Its noise on standard
  // error must not appear, and exit status 1 still counts as Read.
  JournalLogExportReader reader(tool("#!/bin/sh\nprintf '%s\\n' \"$@\"\necho noise >&2\nexit 1\n"), dir.path());
  const LogReadResult result = reader.read("com.sorvane-dictation", std::chrono::minutes(30));
  EXPECT_EQ(result.status, Status::Read);
  EXPECT_EQ(result.output, QByteArray("--no-pager\n--quiet\n--since=-30min\n--priority=info\n"
                                      "--output=short-iso-precise\nSUBSYSTEM=com.sorvane-dictation\n"));
}

TEST_F(JournalLogExportReaderTest, ReadsOutputLargerThanAPipeBuffer) {
  // More than a pipe normally holds: a reader that waited for the exit before draining the pipe
  // would hang together with the script.
  JournalLogExportReader reader(tool("#!/bin/sh\nhead -c 300000 /dev/zero | tr '\\0' 'x'\n"), dir.path());
  const LogReadResult result = reader.read("s", std::chrono::minutes(30));
  EXPECT_EQ(result.status, Status::Read);
  EXPECT_EQ(result.output.size(), 300000);
}

TEST_F(JournalLogExportReaderTest, NoSystemLogWhenToolOrJournalIsMissing) {
  JournalLogExportReader noTool(dir.filePath("absent-journalctl"), dir.path());
  EXPECT_EQ(noTool.read("s", std::chrono::minutes(30)).status, Status::NoSystemLog);
  JournalLogExportReader noJournal(tool("#!/bin/sh\necho hi\n"), dir.filePath("no-journal-here"));
  const LogReadResult result = noJournal.read("s", std::chrono::minutes(30));
  EXPECT_EQ(result.status, Status::NoSystemLog);
  EXPECT_FALSE(result.error.isEmpty());
}

TEST_F(JournalLogExportReaderTest, ToolThatCannotBeStartedIsReported) {
  // The file exists and is executable, but its interpreter does not exist, so starting it fails.
  JournalLogExportReader reader(tool("#!/nonexistent/interpreter\n"), dir.path());
  const LogReadResult result = reader.read("s", std::chrono::minutes(30));
  EXPECT_EQ(result.status, Status::FailedToStart);
  EXPECT_FALSE(result.error.isEmpty());
}

}  // namespace
}  // namespace sorvane::platform
