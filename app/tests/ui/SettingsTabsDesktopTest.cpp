// The settings tabs in the real program on a private desktop: Sorvane opens its settings window at start-up; a
// replacement rule added in the Replacements tab through the editor sheet (its buttons pressed over the accessibility
// bus, the text typed through xdotool) changes the next dictation into the test window, and the Usage tab,
// selected again, shows the new total and that window's application.
#include "AtspiDriver.h"
#include "DesktopDictation.h"
#include "TargetWindowClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testkit::DesktopDictation;

class SettingsTabsDesktop : public ::testing::Test {
 protected:
  bool waitForText(const std::string& text, std::chrono::milliseconds timeout = 20s) const {
    return DesktopDictation::waitUntil([&] { return ui->showsText(text); }, timeout);
  }
  // The list item selected or the button pressed once it shows.
  bool select(const std::string& item) const {
    return DesktopDictation::waitUntil([&] { return ui->selectItem(item); }, 20s);
  }
  bool press(const std::string& button) const {
    return DesktopDictation::waitUntil([&] { return ui->press(button); }, 20s);
  }
  // The replacement rules as the settings file holds them (written shortly after each change).
  QJsonArray storedRules() const {
    const QJsonObject settings = QJsonDocument::fromJson(QByteArray::fromStdString(DesktopDictation::readFile(
                                                             desktop.home / "config/sorvane-dictation/defaults.json")))
                                     .object();
    const QJsonObject entry = settings.value("settings.replacementEntries").toObject();
    return QJsonDocument::fromJson(QByteArray::fromBase64(entry.value("value").toString().toLatin1())).array();
  }
  QJsonObject usageStats() const {
    return QJsonDocument::fromJson(QByteArray::fromStdString(DesktopDictation::readFile(
                                       desktop.home / "data/com.sorvane-dictation/usage-stats.json")))
        .object();
  }
  DesktopDictation desktop{{{"settings.showSettingsPanelOnStartup", "bool", true}},
                           DesktopDictation::Stage{.accessibility = true}};
  std::optional<testkit::AtspiDriver> ui;  // Sorvane's widgets, once it started
};

TEST_F(SettingsTabsDesktop, ARuleAddedInTheSheetReachesTheDictationAndUsageShowsIt) {
  // "our month was warm": "month" becomes "MOON".
  const auto speech = desktop.speech(1, /*before=*/0.3);
  ASSERT_EQ(desktop.sentences.at(1).text, "our month was warm");
  ASSERT_TRUE(desktop.start()) << desktop.log();
  ui.emplace(desktop.x, desktop.pid);

  ASSERT_TRUE(select("Replacements")) << "no settings window: " << ui->lastError() << desktop.log();
  ASSERT_TRUE(waitForText("No replacements yet.")) << ui->names();
  ASSERT_TRUE(press("Add")) << ui->lastError() << ui->names();
  ASSERT_TRUE(waitForText("Trigger phrase")) << ui->names();
  desktop.x.run("xdotool type --delay 30 month");
  desktop.x.run("xdotool key Tab");
  desktop.x.run("xdotool type --delay 30 MOON");
  ASSERT_TRUE(press("Save")) << ui->lastError() << ui->names();
  ASSERT_TRUE(DesktopDictation::waitUntil([&] { return storedRules().size() == 1; }, 20s)) << ui->names();
  EXPECT_EQ(storedRules()[0].toObject().value("replace").toString(), QStringLiteral("month"));
  EXPECT_EQ(storedRules()[0].toObject().value("with").toString(), QStringLiteral("MOON"));
  EXPECT_TRUE(waitForText("1 / 20")) << ui->names();

  ASSERT_TRUE(select("Usage"));
  ASSERT_TRUE(waitForText("No records yet.")) << ui->names();

  testkit::TargetWindowClient target(desktop.x, testkit::TargetWindowClient::Options());
  desktop.x.run("xdotool keydown Control_R");
  std::this_thread::sleep_for(300ms);
  testkit::playInRealTime(desktop.mic.fifo, speech);
  desktop.x.run("xdotool keyup Control_R");
  ASSERT_TRUE(target.waitFor([](const QJsonObject& s) { return !s.value("area").toString().isEmpty(); }, {}, 60s))
      << desktop.log();
  const QString typed = target.state().value("area").toString();
  EXPECT_TRUE(typed.contains(QStringLiteral("MOON"))) << typed.toStdString();
  EXPECT_FALSE(typed.contains(QStringLiteral("month"))) << typed.toStdString();

  // The dashboard's file names the window's application and the total; the Usage tab, selected again, shows both.
  ASSERT_TRUE(DesktopDictation::waitUntil(
      [&] { return !usageStats().value("charactersByApp").toObject().isEmpty(); }, 20s));
  const QJsonObject stats = usageStats();
  const std::string appName = stats.value("charactersByApp").toObject().keys().first().toStdString();
  const std::string total = std::to_string(stats.value("totalCharacters").toInteger());
  EXPECT_GT(stats.value("totalCharacters").toInteger(), 0);
  ASSERT_TRUE(select("Replacements"));
  ASSERT_TRUE(select("Usage"));
  EXPECT_TRUE(waitForText(appName)) << appName << " in " << ui->names();
  EXPECT_TRUE(ui->showsText(total)) << total << " in " << ui->names();
  EXPECT_EQ(ui->countText("No records yet."), 0) << ui->names();

  desktop.terminate();
}

}  // namespace
}  // namespace sorvane
