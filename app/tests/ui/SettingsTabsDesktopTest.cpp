// The settings tabs in the real program on a private desktop: Sorvane opens its settings window at start-up; a
// replacement rule added in the Replacements tab through the editor sheet (mouse and keyboard through xdotool, the
// widgets found on the accessibility bus) changes the next dictation into the test window, and the Usage tab,
// selected again, shows the new total and that window's application.
#include "DesktopDictation.h"
#include "TargetWindowClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testkit::DesktopDictation;

class SettingsTabsDesktop : public ::testing::Test {
 protected:
  // The showing widgets of Sorvane as "role<TAB>name" lines; empty while none can be read.
  std::string names() const {
    int status = 0;
    const std::string out = desktop.x.run(probe("names"), &status);
    return status == 0 ? out : std::string();
  }
  bool showsName(const std::string& name) const {
    return names().find("\t" + name + "\n") != std::string::npos;
  }
  bool waitForName(const std::string& name, std::chrono::milliseconds timeout = 20s) const {
    return DesktopDictation::waitUntil([&] { return showsName(name); }, timeout);
  }
  // Clicks the centre of the first showing widget with this name (and role); false when none shows in time.
  bool click(const std::string& name, const std::string& role = {}) const {
    std::string centre;
    const bool found = DesktopDictation::waitUntil(
        [&] {
          int status = 0;
          centre = desktop.x.run(probe("center '" + name + "'" + (role.empty() ? "" : " '" + role + "'")), &status);
          return status == 0 && !centre.empty();
        },
        20s);
    if (!found) return false;
    centre.erase(centre.find_last_not_of(" \n") + 1);
    desktop.x.run("xdotool mousemove " + centre + " click 1");
    return true;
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
  std::string probe(const std::string& arguments) const {
    return "timeout 15 /usr/bin/python3 " SORVANE_ACCESSIBLE_TREE " " + std::to_string(desktop.pid) + " " + arguments;
  }

  DesktopDictation desktop{{{"settings.showSettingsPanelOnStartup", "bool", true}},
                           DesktopDictation::Stage{.accessibility = true}};
};

TEST_F(SettingsTabsDesktop, ARuleAddedInTheSheetReachesTheDictationAndUsageShowsIt) {
  // "our month was warm": "month" becomes "MOON".
  const auto speech = desktop.speech(1, /*before=*/0.3);
  ASSERT_EQ(desktop.sentences.at(1).text, "our month was warm");
  ASSERT_TRUE(desktop.start()) << desktop.log();

  ASSERT_TRUE(click("Replacements", "list item")) << "no settings window: " << names() << desktop.log();
  ASSERT_TRUE(waitForName("No replacements yet.")) << names();
  ASSERT_TRUE(click("Add", "push button")) << names();
  ASSERT_TRUE(waitForName("Trigger phrase")) << names();
  desktop.x.run("xdotool type --delay 30 month");
  desktop.x.run("xdotool key Tab");
  desktop.x.run("xdotool type --delay 30 MOON");
  ASSERT_TRUE(click("Save", "push button")) << names();
  ASSERT_TRUE(DesktopDictation::waitUntil([&] { return storedRules().size() == 1; }, 20s)) << names();
  EXPECT_EQ(storedRules()[0].toObject().value("replace").toString(), QStringLiteral("month"));
  EXPECT_EQ(storedRules()[0].toObject().value("with").toString(), QStringLiteral("MOON"));
  EXPECT_TRUE(waitForName("1 / 20")) << names();

  ASSERT_TRUE(click("Usage", "list item"));
  ASSERT_TRUE(waitForName("No records yet.")) << names();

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
  ASSERT_TRUE(click("Replacements", "list item"));
  ASSERT_TRUE(click("Usage", "list item"));
  EXPECT_TRUE(waitForName(appName)) << appName << " in " << names();
  EXPECT_TRUE(showsName(total)) << total << " in " << names();
  EXPECT_FALSE(showsName("No records yet.")) << names();

  desktop.terminate();
}

}  // namespace
}  // namespace sorvane
