/*
 * Gives CrashRecordWriter fixed times and prepared old content in a temporary folder, then
 * compares the bytes it leaves on disk. The expected layout comes from a helper: a record begins
 * with a "---" line, ends without a newline and is joined to the next by "\n---\n", newest first.
 * The fixture supplies folder and writer; tests about old content write the crash file by hand
 * before appending one record.
 */
#include "src/core/CrashRecordWriter.h"

#include <QDateTime>
#include <QTimeZone>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace sorvane {
namespace {

constexpr time_t kNow = 1797506000;  // 2026-12-17T11:13:20Z

// A missing file gives a marker text, so a failed comparison tells it apart from an empty one.
std::string readAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return "<missing>";
  return f.readAll().toStdString();
}

// WriteOnly truncates, so nothing from an earlier case or round is left and the old content is
// exactly these bytes.
void writeRaw(const std::string& path, const std::string& bytes) {
  QFile f(QString::fromStdString(path));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

std::string signalRecord(const std::string& kind, const std::string& date = "2026-12-17T11:13:20Z") {
  return "---\ndate: " + date + "\nversion: Sorvane Quorel 1.2.0 (45)\nkind: " + kind + "\ndetail: -";
}

class CrashRecordWriterTest : public ::testing::Test {
 protected:
  CrashRecordWriterTest() : writer(dir.path().toStdString() + "/app", "Sorvane Quorel 1.2.0 (45)") {}

  bool appendSignal(int n, time_t now = kNow) {
    const std::string kind = "signal " + std::to_string(n);
    return writer.append(kind.c_str(), "-", nullptr, 0, now);
  }

  // Must stay declared before writer: members are built in this order, and the writer's path comes
  // from dir.
  QTemporaryDir dir;
  CrashRecordWriter writer;
};

TEST(CrashRecordWriterDate, FormatsUtcWithWholeSeconds) {
  // Covers the epoch, the second before it, a leap day (951782400 is 2000-02-29) and the last
  // seconds of 2099 and 9999, with Qt's own conversion as the reference.
  const time_t samples[] = {0, -1, 951782400, 1797506000, 4102444799, 253402300799};
  for (const time_t t : samples) {
    char out[32];
    CrashRecordWriter::formatUtc(t, out);
    const QString expected = QDateTime::fromSecsSinceEpoch(t).toUTC().toString(Qt::ISODate);
    EXPECT_EQ(std::string(out), expected.toStdString()) << t;
  }
}

TEST_F(CrashRecordWriterTest, SignalRecordHasFiveLinesAndCreatesTheFolder) {
  ASSERT_TRUE(appendSignal(11));
  EXPECT_EQ(readAll(writer.path()), signalRecord("signal 11"));
}

TEST_F(CrashRecordWriterTest, StackIsCutToThirtyLines) {
  std::vector<std::string> lines;
  for (int i = 0; i < 100; ++i) lines.push_back("frame " + std::to_string(i));
  std::vector<const char*> pointers;
  for (const std::string& line : lines) pointers.push_back(line.c_str());
  ASSERT_TRUE(writer.append("NSException", "std::runtime_error: boom", pointers.data(), pointers.size(), kNow));
  const std::string text = readAll(writer.path());
  // Without a stack the five lines hold 4 newlines; each of the 30 kept frames adds one in front
  // of itself, giving 34 and none at the end.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 30);
  EXPECT_NE(text.find("\nkind: NSException\ndetail: std::runtime_error: boom\nframe 0\n"), std::string::npos);
  EXPECT_TRUE(text.ends_with("\nframe 29"));
}

TEST_F(CrashRecordWriterTest, KeepsTheFiveNewestNewestFirst) {
  for (int n = 1; n <= 6; ++n) ASSERT_TRUE(appendSignal(n, kNow + n));
  std::string expected;
  // Six appends leave records 6 down to 2; signal 1, the oldest, is dropped.
  for (int n = 6; n >= 2; --n) {
    char date[32];
    CrashRecordWriter::formatUtc(kNow + n, date);
    if (!expected.empty()) expected += "\n---\n";
    expected += signalRecord("signal " + std::to_string(n), date);
  }
  EXPECT_EQ(readAll(writer.path()), expected);
}

TEST_F(CrashRecordWriterTest, OldFileContentRules) {
  struct Case {
    const char* name;
    std::string old;
    std::string expected;
  };
  const std::string fresh = signalRecord("signal 6");
  // Old text is split at "\n---\n". The fourth case gives "---\nold one ", two spaces and
  // "---\nold two": the blank middle piece goes, while the trailing space of the first piece
  // stays.
  const Case cases[] = {
      {"blank_file_replaced", " \n\t\n", fresh},
      {"unicode_blank_file_replaced", "\xe3\x80\x80\n\xc2\xa0", fresh},
      {"not_utf8_counts_as_empty", signalRecord("signal 4") + "\xff\xfe", fresh},
      {"blank_pieces_dropped_others_kept_untrimmed", "---\nold one \n---\n  \n---\n---\nold two",
       fresh + "\n---\n---\nold one \n---\n---\nold two"},
      {"foreign_text_kept_as_a_piece", "hello", fresh + "\n---\nhello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir().mkpath(dir.path() + "/app");
    writeRaw(writer.path(), c.old);
    ASSERT_TRUE(appendSignal(6));
    EXPECT_EQ(readAll(writer.path()), c.expected);
  }
}

TEST_F(CrashRecordWriterTest, OversizedFileKeepsOnlyWholeRecords) {
  QDir().mkpath(dir.path() + "/app");
  // The run of y starts 80 bytes before the read limit and ends 920 bytes past it, so that record
  // can be read only in part and has to be dropped whole.
  const std::string big(CrashRecordWriter::kReadLimit - 100, 'x');
  writeRaw(writer.path(), "---\nnewest\n---\n" + big + "\n---\n" + std::string(1000, 'y'));
  ASSERT_TRUE(appendSignal(6));
  const std::string text = readAll(writer.path());
  EXPECT_TRUE(text.starts_with(signalRecord("signal 6") + "\n---\n---\nnewest\n---\n"));
  EXPECT_EQ(text.find('y'), std::string::npos);
  EXPECT_EQ(text.find("\xef\xbf\xbd"), std::string::npos);
}

TEST_F(CrashRecordWriterTest, ArbitraryOldContentNeverBreaksTheNewRecord) {
  // The old file is parsed by hand inside a signal handler; feed it separators, blanks and broken UTF-8.
  const std::string pieces[] = {"\n---\n", "---", "\n", " ", "\xe3\x80\x80", "\xff", "\xc3", "abc", "\xc3\xa9", "\n--"};
  std::mt19937 random(7);
  QDir().mkpath(dir.path() + "/app");
  for (int round = 0; round < 100; ++round) {
    std::string old;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) old += pieces[random() % std::size(pieces)];
    writeRaw(writer.path(), old);
    ASSERT_TRUE(appendSignal(6));
    const std::string text = readAll(writer.path());
    ASSERT_TRUE(text.starts_with(signalRecord("signal 6"))) << round;
    const QString decoded = QString::fromUtf8(text);
    // Invalid bytes would decode to U+FFFD and encode back differently, so equality shows that the
    // whole file is UTF-8.
    ASSERT_EQ(decoded.toUtf8().toStdString(), text) << "not UTF-8 after round " << round;
    const QStringList records = decoded.split("\n---\n");
    ASSERT_LE(records.size(), 5) << round;
    for (const QString& record : records) ASSERT_FALSE(record.trimmed().isEmpty()) << round;
  }
}

// A regular file stands where the parent folder should be, so creating the folder fails whatever
// the user's permissions are, and that file must stay unchanged.
TEST_F(CrashRecordWriterTest, UnwritableFolderReportsFailure) {
  const std::string blocker = dir.path().toStdString() + "/file";
  writeRaw(blocker, "not a folder");
  CrashRecordWriter blocked(blocker + "/app", "v");
  EXPECT_FALSE(blocked.append("signal 11", "-", nullptr, 0, kNow));
  EXPECT_EQ(readAll(blocker), "not a folder");
}

}  // namespace
}  // namespace sorvane
