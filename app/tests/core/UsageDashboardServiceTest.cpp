/*
 * Tests the usage statistics from day keys up to the stored file. DayKeys turns instants into
 * local dates and does the date arithmetic, and the service uses such keys for its daily counts,
 * streaks and weeks. Each record updates the figures in memory at once and is saved by a writer
 * thread, so tests call flush before they read the file. The fixture supplies a movable clock set
 * to Tokyo time and a temporary folder, and a second service opened on the same file shows what
 * was kept.
 */
#include "src/core/UsageDashboardService.h"

#include "FakeClock.h"
#include "platform/fake/FakeSystemLog.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

namespace sorvane {
namespace {

using platform::FakeSystemLog;
using platform::LogLevel;
using platform::Logger;

// --- day keys ---------------------------------------------------------------------------------------------------

TEST(DayKeys, DayOfAnInstantDependsOnTheTimeZone) {
  // 23:30 UTC is already 08:30 on 1 January in Tokyo but still 15:30 on 31 December in Los
  // Angeles.
  const QDateTime instant(QDate(2026, 12, 31), QTime(23, 30), QTimeZone::utc());
  EXPECT_EQ(DayKeys(QTimeZone::utc(), QCalendar()).dayKey(instant), "2026-12-31");
  EXPECT_EQ(DayKeys(QTimeZone("Asia/Tokyo"), QCalendar()).dayKey(instant), "2027-01-01");
  EXPECT_EQ(DayKeys(QTimeZone("America/Los_Angeles"), QCalendar()).dayKey(instant), "2026-12-31");
}

TEST(DayKeys, CalendarDecidesTheComponents) {
  const QDateTime instant(QDate(2026, 12, 17), QTime(12, 0), QTimeZone::utc());
  // The Julian calendar runs 13 days behind the Gregorian one in 2026, so 17 December becomes the
  // 4th.
  EXPECT_EQ(DayKeys(QTimeZone::utc(), QCalendar(QCalendar::System::Julian)).dayKey(instant), "2026-12-04");
}

// An empty expected text means that the key is rejected. No day is guessed for it.
struct OffsetCase {
  const char* key;
  qint64 days;
  const char* expected;
};

class DayKeyOffsetTest : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(DayKeyOffsetTest, MovesByWholeDays) {
  // Berlin has clock changes, so a version that added 24-hour steps could miss a day. 29 March
  // 2026 lasts only 23 hours there.
  const DayKeys days(QTimeZone("Europe/Berlin"), QCalendar());
  EXPECT_EQ(days.offset(GetParam().key, GetParam().days).toStdString(), std::string(GetParam().expected));
}

// Pieces that are not numbers are skipped, and exactly three numbers forming a real date must
// remain: "2026-12-x-17" passes, while "2026-12" and "2026-12-17-01" do not. An offset of 0 still
// checks and normalizes the key, turning "2026-1-5" into "2026-01-05".
INSTANTIATE_TEST_SUITE_P(Table, DayKeyOffsetTest,
                         ::testing::Values(OffsetCase{"2026-12-31", 1, "2027-01-01"},
                                           OffsetCase{"2026-03-01", -1, "2026-02-28"},
                                           OffsetCase{"2028-02-28", 1, "2028-02-29"},
                                           OffsetCase{"2026-03-29", 1, "2026-03-30"},  // clocks change in Berlin
                                           OffsetCase{"2026-12-17", -55, "2026-10-23"},
                                           OffsetCase{"2026-12-17", 0, "2026-12-17"},
                                           OffsetCase{"2026-1-5", 0, "2026-01-05"},
                                           OffsetCase{"2026-12-x-17", 0, "2026-12-17"},  // odd pieces skipped
                                           OffsetCase{"2026-13-01", 0, ""},
                                           OffsetCase{"2026-02-30", 0, ""},
                                           OffsetCase{"2026-12", 0, ""},
                                           OffsetCase{"2026-12-17-01", 0, ""},
                                           OffsetCase{"", 1, ""},
                                           OffsetCase{"garbage", 1, ""}));

TEST(DayKeys, DateIsTheStartOfTheDayInTheZone) {
  const DayKeys days(QTimeZone("Asia/Tokyo"), QCalendar());
  const std::optional<QDateTime> start = days.date("2026-12-17");
  ASSERT_TRUE(start);
  // Midnight in Tokyo is 15:00 UTC on the day before.
  EXPECT_EQ(start->toUTC(), QDateTime(QDate(2026, 12, 16), QTime(15, 0), QTimeZone::utc()));
  EXPECT_FALSE(days.date("2026-12"));
}

TEST(DayKeys, WeeksStartOnMonday) {
  const DayKeys days(QTimeZone::utc(), QCalendar());
  EXPECT_EQ(days.mondayKey("2026-12-14"), "2026-12-14");  // Monday
  EXPECT_EQ(days.mondayKey("2026-12-17"), "2026-12-14");  // Thursday
  EXPECT_EQ(days.mondayKey("2026-12-20"), "2026-12-14");  // Sunday
  // Saturday goes back five days, from 2 January to 28 December, so the key falls in the previous
  // year.
  EXPECT_EQ(days.mondayKey("2027-01-02"), "2026-12-28");  // Saturday across the year end
  EXPECT_EQ(days.mondayKey("nope"), std::nullopt);
}

// --- the service ------------------------------------------------------------------------------------------------

class UsageDashboardTest : public ::testing::Test {
 protected:
  // Each call makes a service that reads the same file, so calling it again shows what survives a
  // restart. The store gets a constant time of its own, separate from the fake clock, which makes
  // the name of a quarantined file predictable.
  std::unique_ptr<UsageDashboardService> open() {
    return std::make_unique<UsageDashboardService>(
        file(), clock, JSONFileStore(Logger(QStringLiteral("JSONFileStore"), log), [] { return qint64{1765970000}; }),
        Logger(QStringLiteral("UsageDashboardService"), log));
  }
  QString file() const { return dir.filePath("usage-stats.json"); }
  // Replaces the whole content, so it has to run before the service that should read it is opened.
  // A failed ASSERT leaves this helper but not the calling test.
  void writeFile(const QByteArray& bytes) {
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }
  // If the file cannot be opened the object is empty, and its numbers then read as 0.
  QJsonObject fileJson() const {
    QFile f(file());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
  }
  // Sets local time in the clock's current zone; noon is the default, well away from a change of
  // day.
  void at(int year, int month, int day, int hour = 12, int minute = 0) {
    clock.setLocal(QDate(year, month, day), QTime(hour, minute));
  }

  // The folder is deleted with the fixture. Services are locals of the tests, so they are gone
  // before the folder, log and clock they work with.
  QTemporaryDir dir;
  FakeSystemLog log;
  // Starts without a valid time, so a test has to set one before its first record.
  FakeClock clock{QDateTime(), QTimeZone("Asia/Tokyo")};
};

TEST_F(UsageDashboardTest, NothingIsCountedForZeroOrNegativeCharacters) {
  at(2026, 12, 17);
  auto service = open();
  service->record(0, 1000, QString("Editor"));
  service->record(-5, 1000, QString("Editor"));
  EXPECT_EQ(service->stats(), LocalUsageStats{});
  EXPECT_FALSE(QFile::exists(file()));
  EXPECT_TRUE(log.records().empty());
}

TEST_F(UsageDashboardTest, RecordAddsTotalsAndWritesTheFile) {
  at(2026, 12, 17);
  auto service = open();
  service->record(10, -300, QString("Editor"));
  service->record(5, 2000, std::nullopt);
  // An empty name is treated like no name: the characters count in the totals but not in the map
  // by application. That is why the map holds 10 of the 16.
  service->record(1, 0, QString(""));
  const LocalUsageStats s = service->stats();
  EXPECT_EQ(s.totalCharacters, 16);
  EXPECT_EQ(s.totalAudioDurationMs, 2000);  // the negative duration counts as 0
  EXPECT_EQ(s.totalSessions, 3);
  EXPECT_EQ(s.charactersByApp, (QMap<QString, int64_t>{{"Editor", 10}}));
  EXPECT_EQ(s.dailyCharacters, (QMap<QString, int64_t>{{"2026-12-17", 16}}));
  EXPECT_EQ(s.lastUsageDate, "2026-12-17");
  EXPECT_EQ(s.currentStreakDays, 1);
  service->flush();  // the file is written on the service's writer thread
  EXPECT_EQ(fileJson().value("totalCharacters").toInteger(), 16);
  EXPECT_EQ(open()->stats(), s);  // a new instance reads the same statistics back
  // The log shows the duration as it was passed in, -300, although the total counted it as 0.
  EXPECT_EQ(log.messages(LogLevel::Debug),
            (QStringList{"Usage recorded: 10 chars, -300ms", "Usage recorded: 5 chars, 2000ms",
                         "Usage recorded: 1 chars, 0ms"}));
}

TEST_F(UsageDashboardTest, StreakCountsConsecutiveLocalDays) {
  struct Step {
    int year, month, day, hour, minute;
    int64_t streak;
    const char* lastDate;
  };
  // Tokyo wall-clock times: across midnight, a month end, a year end, a repeated day and a gap.
  const Step steps[] = {
      {2026, 1, 30, 23, 59, 1, "2026-01-30"}, {2026, 1, 31, 0, 1, 2, "2026-01-31"},
      {2026, 2, 1, 9, 0, 3, "2026-02-01"},    {2026, 2, 1, 22, 0, 3, "2026-02-01"},
      {2026, 2, 3, 8, 0, 1, "2026-02-03"},    {2026, 2, 4, 8, 0, 2, "2026-02-04"},
      {2026, 12, 31, 23, 0, 1, "2026-12-31"}, {2027, 1, 1, 1, 0, 2, "2027-01-01"},
  };
  auto service = open();
  // The second record on 1 February leaves the streak at 3. Nothing is recorded on the 2nd, so the
  // 3rd starts again at 1, and so does 31 December after the long gap. The steps share one
  // service, so their order matters.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.lastDate);
    at(s.year, s.month, s.day, s.hour, s.minute);
    service->record(1, 0, std::nullopt);
    EXPECT_EQ(service->stats().currentStreakDays, s.streak);
    EXPECT_EQ(service->stats().lastUsageDate, s.lastDate);
    EXPECT_EQ(service->snapshot().streakDays, s.streak);
  }
}

// The snapshot works out the streak against today, while the stored figure changes only on a
// record.
TEST_F(UsageDashboardTest, SnapshotStreakLapsesAfterAMissedDay) {
  at(2026, 12, 15);
  auto service = open();
  service->record(1, 0, std::nullopt);
  at(2026, 12, 16);
  service->record(1, 0, std::nullopt);
  at(2026, 12, 17, 23, 59);
  EXPECT_EQ(service->snapshot().streakDays, 2);  // yesterday still counts
  at(2026, 12, 18, 0, 0);
  // One minute later the last recorded day is two days back, so the streak shown drops from 2 to
  // 0.
  EXPECT_EQ(service->snapshot().streakDays, 0);
  EXPECT_EQ(service->stats().currentStreakDays, 2);  // corrected only at the next record
}

TEST_F(UsageDashboardTest, ClockSetBackKeepsStreakAndLastDate) {
  at(2026, 12, 16);
  auto service = open();
  service->record(1, 0, std::nullopt);
  at(2026, 12, 17);
  service->record(1, 0, std::nullopt);
  // The day now lies before the last recorded one. Taking it over would move lastUsageDate back
  // and make the later return to the 17th look like a gap.
  at(2026, 12, 10);
  service->record(1, 0, std::nullopt);
  EXPECT_EQ(service->stats().currentStreakDays, 2);
  EXPECT_EQ(service->stats().lastUsageDate, "2026-12-17");
  // The last recorded day is neither today nor yesterday as the clock now stands, so the snapshot
  // shows no streak although the stored value is still 2.
  EXPECT_EQ(service->snapshot().streakDays, 0);
}

TEST_F(UsageDashboardTest, TimeZoneChangeIsSeenAtTheNextCall) {
  clock.set(QDateTime(QDate(2026, 12, 17), QTime(16, 0), QTimeZone::utc()));  // 01:00 on the 18th in Tokyo
  auto service = open();
  service->record(1, 0, std::nullopt);
  EXPECT_EQ(service->stats().lastUsageDate, "2026-12-18");
  // The same instant falls on an earlier date in UTC. The running service must notice this, so the
  // zone cannot be read once and kept.
  clock.setZone(QTimeZone::utc());
  service->record(1, 0, std::nullopt);  // the 17th in UTC: before the last day, so the streak is kept
  EXPECT_EQ(service->stats().lastUsageDate, "2026-12-18");
  // The daily count goes to the current local date even when that date is older than
  // lastUsageDate.
  EXPECT_EQ(service->stats().dailyCharacters.value("2026-12-17"), 1);
}

TEST_F(UsageDashboardTest, ApplicationMapIsCappedAtFifty) {
  at(2026, 12, 17);
  auto service = open();
  // The 49 applications get 100 to 148 characters, so both ties at 5 are the smallest entries when
  // the map overflows.
  for (int i = 0; i < 49; ++i) service->record(100 + i, 0, QString("App%1").arg(i, 2, 10, QChar('0')));
  service->record(5, 0, QString("Tie-A"));  // ties with Tie-B below
  service->record(5, 0, QString("Tie-B"));  // the 51st: the tie that sorts last goes
  QMap<QString, int64_t> apps = service->stats().charactersByApp;
  EXPECT_EQ(apps.size(), 50);
  EXPECT_TRUE(apps.contains("Tie-A"));
  EXPECT_FALSE(apps.contains("Tie-B"));

  service->record(1, 0, QString("Newcomer"));  // fewest of all: dropped at once
  apps = service->stats().charactersByApp;
  EXPECT_EQ(apps.size(), 50);
  EXPECT_FALSE(apps.contains("Newcomer"));

  service->record(1000, 0, QString("Big"));  // pushes out the smallest, Tie-A
  apps = service->stats().charactersByApp;
  EXPECT_EQ(apps.size(), 50);
  EXPECT_TRUE(apps.contains("Big"));
  EXPECT_FALSE(apps.contains("Tie-A"));
}

// Loading does not trim the map. The next record does, even though it brings no name and so adds
// no entry.
TEST_F(UsageDashboardTest, OversizedMapFromFileIsCappedAtTheNextRecordEvenWithoutAName) {
  QJsonObject byApp;
  // App00 gets 1 character and App59 gets 60. Going from 60 entries to 50 therefore drops App00 to
  // App09, which hold 1 to 10.
  for (int i = 0; i < 60; ++i) byApp.insert(QString("App%1").arg(i, 2, 10, QChar('0')), i + 1);
  writeFile(QJsonDocument(QJsonObject{{"charactersByApp", byApp}}).toJson());
  at(2026, 12, 17);
  auto service = open();
  EXPECT_EQ(service->stats().charactersByApp.size(), 60);
  service->record(1, 0, std::nullopt);
  const QMap<QString, int64_t> apps = service->stats().charactersByApp;
  EXPECT_EQ(apps.size(), 50);
  EXPECT_EQ(apps.firstKey(), "App10");  // App00 … App09 held the fewest characters
}

TEST_F(UsageDashboardTest, DailyEntriesKeepFiftySixDays) {
  writeFile(QJsonDocument(QJsonObject{{"dailyCharacters", QJsonObject{{"2026-10-22", 1},
                                                                      {"2026-10-23", 2},
                                                                      {"2026-12-01", 3},
                                                                      {"not-a-day", 4},
                                                                      {"2026-02-30", 5}}}})
                .toJson());
  at(2026, 12, 17);
  auto service = open();
  service->record(7, 0, std::nullopt);
  // The window of 56 days includes today, so its oldest day is 55 days back: 23 October stays and
  // 22 October goes. Keys that are not real dates are dropped in the same pass.
  EXPECT_EQ(service->stats().dailyCharacters,
            (QMap<QString, int64_t>{{"2026-10-23", 2}, {"2026-12-01", 3}, {"2026-12-17", 7}}));
}

TEST_F(UsageDashboardTest, SnapshotArithmetic) {
  struct Case {
    int64_t characters, durationMs, sessions;
    std::optional<double> cpm, saved, perSession;
  };
  // Saved time compares speech with typing at 60 characters a minute: 600 characters take 600 s to
  // type, less 120 s of speech gives 480 s. The speaking rate is 600 characters in 2 minutes, or
  // 300. Without a positive duration there is no rate, and without sessions no average, so those
  // fields stay empty instead of dividing by zero.
  const Case cases[] = {
      {600, 120000, 2, 300.0, 480.0, 300.0},
      {30, 60000, 1, 30.0, 0.0, 30.0},  // speaking took longer than typing: 0, never negative
      {0, 0, 0, std::nullopt, std::nullopt, std::nullopt},
      {90, 0, 3, std::nullopt, 90.0, 30.0},
      {90, -500, 3, std::nullopt, 90.0, 30.0},  // a negative total from the file counts as 0 s of speech
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.characters);
    writeFile(QJsonDocument(QJsonObject{{"totalCharacters", qint64{c.characters}},
                                        {"totalAudioDurationMs", qint64{c.durationMs}},
                                        {"totalSessions", qint64{c.sessions}}})
                  .toJson());
    at(2026, 12, 17);
    // A new service is opened for each case, because the file just written is read when a service
    // starts.
    const LocalUsageSnapshot s = open()->snapshot();
    EXPECT_EQ(s.totalCharacters, c.characters);
    EXPECT_EQ(s.averageCpm, c.cpm);
    EXPECT_EQ(s.savedTimeSeconds, c.saved);
    EXPECT_EQ(s.averageCharsPerSession, c.perSession);
  }
}

TEST_F(UsageDashboardTest, TopAppsAreTheThreeLargestWithNamesBreakingTies) {
  at(2026, 12, 17);
  auto service = open();
  service->record(5, 0, QString("Mail"));
  service->record(9, 0, QString("Editor"));
  service->record(5, 0, QString("Chat"));
  service->record(1, 0, QString("Terminal"));
  // Chat and Mail both have 5 characters, so the name decides and Chat comes first although Mail
  // was recorded earlier. Terminal is fourth and is left out.
  EXPECT_EQ(service->snapshot().topApps, (QList<AppUsage>{{"Editor", 9}, {"Chat", 5}, {"Mail", 5}}));
}

TEST_F(UsageDashboardTest, ThisWeekRunsMondayToSunday) {
  at(2026, 12, 14);  // Monday
  auto service = open();
  service->record(3, 0, std::nullopt);
  // The week has seven entries in date order. Days without a record, including those still to
  // come, appear with 0.
  EXPECT_EQ(service->snapshot().thisWeek,
            (QList<DailyUsage>{{"2026-12-14", 3},
                               {"2026-12-15", 0},
                               {"2026-12-16", 0},
                               {"2026-12-17", 0},
                               {"2026-12-18", 0},
                               {"2026-12-19", 0},
                               {"2026-12-20", 0}}));
  at(2026, 12, 20);  // Sunday
  service->record(4, 0, std::nullopt);
  const QList<DailyUsage> week = service->snapshot().thisWeek;
  ASSERT_EQ(week.size(), 7);
  // Sunday belongs to the week that began six days earlier, so Monday's 3 characters are still in
  // the list.
  EXPECT_EQ(week.first(), (DailyUsage{"2026-12-14", 3}));
  EXPECT_EQ(week.last(), (DailyUsage{"2026-12-20", 4}));
  at(2026, 12, 21);  // the next Monday starts a new week
  EXPECT_EQ(service->snapshot().thisWeek.first(), (DailyUsage{"2026-12-21", 0}));
}

TEST_F(UsageDashboardTest, PartialFileLoadsWithDefaultsAndDamagedFileStartsFromZero) {
  writeFile(R"({"totalCharacters":42,"lastUsageDate":"2026-12-16"})");
  at(2026, 12, 17);
  LocalUsageStats expected;
  expected.totalCharacters = 42;
  expected.lastUsageDate = "2026-12-16";
  // The keys missing from the file keep their defaults, so the rest of the record equals a new
  // one.
  EXPECT_EQ(open()->stats(), expected);

  writeFile("not json at all");
  auto service = open();
  EXPECT_EQ(service->stats(), LocalUsageStats{});
  // The unreadable file is kept under a new name that ends in the store's fixed time, and counting
  // starts again from zero in the usual file.
  EXPECT_TRUE(QFile::exists(file() + ".corrupt-1765970000"));
  service->record(2, 0, std::nullopt);
  service->flush();
  EXPECT_EQ(fileJson().value("totalCharacters").toInteger(), 2);
}

TEST_F(UsageDashboardTest, TotalsSaturateInsteadOfWrapping) {
  const qint64 max = std::numeric_limits<qint64>::max();
  // The character total begins 1 below the limit and the duration exactly on it. Adding 10 must
  // stop at the limit; a wrapped sum would turn negative.
  writeFile(QJsonDocument(QJsonObject{{"totalCharacters", max - 1}, {"totalAudioDurationMs", max}}).toJson());
  at(2026, 12, 17);
  auto service = open();
  service->record(10, 10, std::nullopt);
  EXPECT_EQ(service->stats().totalCharacters, max);
  EXPECT_EQ(service->stats().totalAudioDurationMs, max);
}

// Records on several threads, which encode their figures at the same time, and snapshots meanwhile: every snapshot
// sees whole figures (the day's count is the total), and once flushed the file holds every record.
TEST_F(UsageDashboardTest, ConcurrentRecordsAndSnapshotsSeeWholeFiguresAndTheFileEndsWithAll) {
  at(2026, 12, 17);
  auto service = open();
  constexpr int kThreads = 4, kRecords = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The index runs over 60 names, more than the 50 the map may hold, so entries are also being
      // dropped while the threads compete. This is why the test compares totals and not the sum
      // over applications.
      for (int i = 0; i < kRecords; ++i) service->record(1, 10, QStringLiteral("App %1").arg((t * kRecords + i) % 60));
    });
  }
  for (int i = 0; i < 200; ++i) {
    const LocalUsageSnapshot s = service->snapshot();
    // 17 December 2026 is a Thursday, index 3 in a week that starts on Monday. Every record falls
    // on that day, so its count must match the total within one snapshot; a difference would mean
    // that the snapshot caught a half-finished update.
    ASSERT_EQ(s.thisWeek.at(3).characters, s.totalCharacters) << "Thursday holds every record so far";
  }
  // The threads must finish before flush, or a record made after it could be missing from the
  // file.
  for (std::thread& thread : threads) thread.join();
  service->flush();
  // 4 threads with 300 records of 1 character each make 1200, and any lost update would lower the
  // count.
  EXPECT_EQ(service->stats().totalCharacters, kThreads * kRecords);
  EXPECT_EQ(fileJson().value("totalCharacters").toInteger(), kThreads * kRecords);
  EXPECT_EQ(fileJson().value("totalSessions").toInteger(), kThreads * kRecords);
  // Reading the file back must give the same application map too, so the saved state is the last
  // one and not an earlier one written late.
  EXPECT_EQ(open()->stats(), service->stats());
}

}  // namespace
}  // namespace sorvane
