// The Usage tab over the real dashboard service on a temporary usage-stats.json and a fake clock: empty statistics,
// the privacy note, a week with one day, one and three applications, a new computation at every signal of the
// window's state, and the display values (bar heights, texts, a week whose total would overflow).
#include "src/ui/settings/UsageSettingsView.h"

#include "src/ui/settings/UsageFigures.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "../FakeClock.h"
#include "PaneLookup.h"
#include "Screenshot.h"
#include "UiFixture.h"

#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>

#include "../QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

namespace sorvane {
namespace {

using test::child;
using test::shown;
using namespace usagefigures;

QString key(const char* name) { return QString::fromLatin1(name); }

class UsagePane : public ::testing::Test {
 protected:
  QString statsFile() const { return folder.filePath(QStringLiteral("usage-stats.json")); }
  std::unique_ptr<UsageDashboardService> dashboard() {
    return std::make_unique<UsageDashboardService>(statsFile(), clock);
  }
  static QString tileValue(QWidget& pane, const char* tile) {
    return child<QLabel>(pane, (QByteArray(tile) + "Value").constData())->toolTip();
  }

  QTemporaryDir folder;
  FakeClock clock{QDateTime(QDate(2026, 12, 17), QTime(12, 0), QTimeZone::utc())};  // a Thursday
  platform::MemoryUserDefaults defaults;
  SettingsState state;
};

TEST_F(UsagePane, EmptyStatisticsShowPlaceholders) {
  auto service = dashboard();
  const int writes = defaults.writeCount();
  UsageSettingsView pane(*service, state, defaults);
  EXPECT_EQ(defaults.writeCount(), writes);
  EXPECT_EQ(tileValue(pane, "TotalCharacters"), QStringLiteral("0"));
  EXPECT_EQ(tileValue(pane, "Cpm"), QStringLiteral("--"));
  EXPECT_EQ(tileValue(pane, "Streak"), QStringLiteral("--"));
  EXPECT_EQ(tileValue(pane, "AvgSession"), QStringLiteral("--"));
  EXPECT_EQ(child<QLabel>(pane, "SavedTimeValue")->text(), QStringLiteral("--"));
  EXPECT_FALSE(shown(pane, "SavedTimeSuffix"));
  EXPECT_EQ(child<QLabel>(pane, "WeekTotal")->text(), QStringLiteral("0"));
  EXPECT_TRUE(shown(pane, "NoRecords"));
  EXPECT_FALSE(shown(pane, "WeekBars"));
  EXPECT_EQ(child<QLabel>(pane, "TopAppName")->text(), QStringLiteral("--"));
  EXPECT_EQ(child<QLabel>(pane, "TopAppName")->toolTip(), QString());
  EXPECT_FALSE(shown(pane, "TopAppCount"));
  EXPECT_FALSE(shown(pane, "OtherApps"));
}

TEST_F(UsagePane, ThePrivacyNoteShowsUnlessSharingWasAgreedTo) {
  auto service = dashboard();
  const struct {
    std::optional<bool> asked;
    std::optional<bool> enabled;
    bool note;
  } cases[] = {
      {std::nullopt, std::nullopt, true}, {std::nullopt, true, true}, {false, true, true},
      {true, std::nullopt, false},        {true, true, false},        {true, false, true},
  };
  for (const auto& c : cases) {
    for (const auto& [name, value] : {std::pair{SettingsKey::usageStatsConsentAsked, c.asked},
                                      std::pair{SettingsKey::usageStatsEnabled, c.enabled}}) {
      if (value) defaults.setBool(key(name), *value);
      else defaults.removeObject(key(name));
    }
    UsageSettingsView pane(*service, state, defaults);
    EXPECT_EQ(shown(pane, "PrivacyNote"), c.note) << c.asked.value_or(-1) << " " << c.enabled.value_or(-1);
    if (c.note) {
      EXPECT_EQ(child<QLabel>(pane, "PrivacyNote")->text(),
                QStringLiteral("These statistics are stored only on this computer and are never sent anywhere."));
    }
  }
}

TEST_F(UsagePane, AWeekWithOnlyWednesdayHasOneFullBar) {
  auto service = dashboard();
  clock.set(QDateTime(QDate(2026, 12, 16), QTime(9, 0), QTimeZone::utc()));
  service->record(1200, 60000, QStringLiteral("Editor"));
  clock.set(QDateTime(QDate(2026, 12, 17), QTime(9, 0), QTimeZone::utc()));
  UsageSettingsView pane(*service, state, defaults);
  EXPECT_EQ(child<QLabel>(pane, "WeekTotal")->text(), wholeNumberText(1200));
  EXPECT_FALSE(shown(pane, "NoRecords"));
  for (int i = 0; i < 7; ++i) {
    QWidget* bar = pane.findChild<QWidget*>(QStringLiteral("DayBar%1").arg(i));
    ASSERT_NE(bar, nullptr) << i;
    EXPECT_EQ(bar->property("barHeight").toDouble(), i == 2 ? 56.0 : 0.0) << i;
    EXPECT_EQ(bar->toolTip(), characterCountText(i == 2 ? 1200 : 0)) << i;
    EXPECT_EQ(bar->findChild<QLabel*>(QStringLiteral("DayLabel"))->text(),
              QLocale::system().dayName(i + 1, QLocale::ShortFormat))
        << i;
  }
  EXPECT_EQ(pane.findChild<QWidget*>(QStringLiteral("DayBar7")), nullptr);
  EXPECT_EQ(tileValue(pane, "Streak"), QStringLiteral("1 days"));
  EXPECT_EQ(tileValue(pane, "Cpm"), averageText(1200.0)) << "1200 characters in one minute";
}

TEST_F(UsagePane, OneApplicationHasNoListAndThreeShowTheOtherTwoInOrder) {
  auto service = dashboard();
  service->record(500, 1000, QStringLiteral("Mail"));
  {
    UsageSettingsView pane(*service, state, defaults);
    EXPECT_EQ(child<QLabel>(pane, "TopAppName")->toolTip(), QStringLiteral("Mail"));
    EXPECT_EQ(child<QLabel>(pane, "TopAppCount")->text(), characterCountText(500));
    EXPECT_FALSE(shown(pane, "OtherApps"));
  }
  const QString longName = QStringLiteral("An application with a very long name that cannot fit on one line at all");
  service->record(300, 1000, longName);
  service->record(100, 1000, QStringLiteral("Terminal"));
  UsageSettingsView pane(*service, state, defaults);
  pane.resize(480, 900);
  pane.show();
  EXPECT_EQ(child<QLabel>(pane, "TopAppName")->toolTip(), QStringLiteral("Mail"));
  EXPECT_TRUE(shown(pane, "OtherApps"));
  auto* second = child<QLabel>(pane, "OtherApp1");
  EXPECT_EQ(second->toolTip(), longName);
  EXPECT_TRUE(second->text().endsWith(QChar(0x2026))) << "cut to one line: " << second->text().toStdString();
  EXPECT_EQ(child<QLabel>(pane, "OtherAppCount1")->text(), characterCountText(300));
  EXPECT_EQ(child<QLabel>(pane, "OtherApp2")->toolTip(), QStringLiteral("Terminal"));
  EXPECT_EQ(pane.findChild<QLabel*>(QStringLiteral("OtherApp3")), nullptr);
}

TEST_F(UsagePane, EverySignalOfTheWindowStateTakesANewSnapshot) {
  auto service = dashboard();
  UsageSettingsView pane(*service, state, defaults);
  EXPECT_EQ(pane.builds(), 1);
  service->record(42, 2000, QStringLiteral("Mail"));
  EXPECT_EQ(tileValue(pane, "TotalCharacters"), QStringLiteral("0")) << "no subscription to the statistics";
  state.setPickerDisabled(false);  // the owner writes it at every dictation-state change, changed or not
  EXPECT_EQ(pane.builds(), 2);
  EXPECT_EQ(tileValue(pane, "TotalCharacters"), QStringLiteral("42"));
  EXPECT_EQ(child<QLabel>(pane, "SavedTimeValue")->text(), savedTimeText(42.0 - 2.0));
  EXPECT_TRUE(shown(pane, "SavedTimeSuffix"));
  service->record(8, 1000, QStringLiteral("Mail"));
  state.renewAppearanceToken();
  EXPECT_EQ(pane.builds(), 3);
  EXPECT_EQ(tileValue(pane, "TotalCharacters"), QStringLiteral("50"));
  EXPECT_EQ(pane.findChildren<QWidget*>(QStringLiteral("UsageContent")).size(), 1) << "the old content is gone";
}

TEST_F(UsagePane, AHandEditedWeekThatWouldOverflowShowsTheLargestTotal) {
  QFile file(statsFile());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"totalCharacters": 10, "totalAudioDurationMs": 1000, "totalSessions": 1, "charactersByApp": {},
    "lastUsageDate": "2026-12-15", "currentStreakDays": 2,
    "dailyCharacters": {"2026-12-14": 5000000000000000000, "2026-12-15": 5000000000000000000}})");
  file.close();
  auto service = dashboard();
  ASSERT_EQ(service->snapshot().thisWeek[0].characters, 5000000000000000000);
  UsageSettingsView pane(*service, state, defaults);
  EXPECT_EQ(child<QLabel>(pane, "WeekTotal")->text(), wholeNumberText(std::numeric_limits<int64_t>::max()));
  EXPECT_EQ(pane.findChild<QWidget*>(QStringLiteral("DayBar1"))->property("barHeight").toDouble(), 56.0);
}

TEST_F(UsagePane, Picture) {
  ASSERT_EQ(test::pinFonts(), "");
  auto service = dashboard();
  const struct {
    int day;
    qint64 characters;
    const char* app;
  } dictations[] = {{14, 2400, "Mail"}, {15, 300, "Terminal"}, {16, 5200, "Text Editor"}, {17, 40, "Mail"}};
  for (const auto& d : dictations) {
    clock.set(QDateTime(QDate(2026, 12, d.day), QTime(10, 0), QTimeZone::utc()));
    service->record(d.characters, d.characters * 200, QString::fromLatin1(d.app));
  }
  UsageSettingsView pane(*service, state, defaults);
  pane.resize(520, 900);
  pane.show();
  test::nextTurn();
  EXPECT_EQ(test::checkScreenshot(pane, QStringLiteral("settings-usage")), "");
}

TEST(UsageFigures, BarHeightsTotalsAndTexts) {
  const struct {
    double ratio;
    double height;
  } bars[] = {{-1, 0}, {0, 0}, {0.001, 2}, {1.0 / 56, 2}, {0.5, 28}, {1, 56}, {3, 56},
              {std::numeric_limits<double>::quiet_NaN(), 0}};
  for (const auto& b : bars) EXPECT_EQ(barHeight(b.ratio), b.height) << b.ratio;
  EXPECT_EQ(heightRatio(10, 0), 0);
  EXPECT_EQ(heightRatio(1, 4), 0.25);

  constexpr int64_t max = std::numeric_limits<int64_t>::max();
  constexpr int64_t min = std::numeric_limits<int64_t>::min();
  const QList<DailyUsage> week = {{"", 3}, {"", 0}, {"", 4}, {"", 0}, {"", 0}, {"", 0}, {"", 0}};
  EXPECT_EQ(weekTotal(week), 7);
  EXPECT_EQ(busiestDay(week), 4);
  EXPECT_EQ(weekTotal({{"", max}, {"", 1}, {"", 5}}), max);
  EXPECT_EQ(weekTotal({{"", min}, {"", -1}}), min);
  EXPECT_EQ(weekTotal({}), 0);

  EXPECT_EQ(streakText(0), QStringLiteral("--"));
  EXPECT_EQ(streakText(-3), QStringLiteral("--"));
  EXPECT_EQ(streakText(1), QStringLiteral("1 days"));
  EXPECT_EQ(averageText(std::nullopt), QStringLiteral("--"));
  EXPECT_EQ(averageText(2.6), QLocale::system().toString(3.0, 'f', 0));
  EXPECT_EQ(savedTimeText(std::nullopt), QStringLiteral("--"));
  EXPECT_EQ(savedTimeText(3725), QStringLiteral("1h 2m 5s"));
  EXPECT_EQ(characterCountText(7), QStringLiteral("7 characters"));
  EXPECT_EQ(weekdayLabel(7), QString());
  EXPECT_EQ(weekdayLabel(-1), QString());
}

}  // namespace
}  // namespace sorvane
