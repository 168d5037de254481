// Select-to-edit with the real program against the loopback relay: Sorvane from a throw-away install tree with the
// relay's values in Info.plist and its secrets and authority in the environment, the online engine chosen, the
// accessibility bus on, and a Qt text window with a selection. Holding Right Ctrl over speech streams it to the
// relay, whose stream answers with the instruction; the correction endpoint's answer replaces the selection, and
// the dictation's usage event reaches the relay.
#include "DesktopDictation.h"
#include "FakeRelay.h"
#include "TargetWindowClient.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using online::test::FakeRelay;

const QString kStreamPath = QStringLiteral("/v1/speechmatics/stream");
const QString kCorrectPath = QStringLiteral("/v1/llm/correct");
const QString kUsagePath = QStringLiteral("/v1/usage_events");

QJsonObject bodyOf(const QJsonObject& request) { return QJsonDocument::fromJson(FakeRelay::body(request)).object(); }

TEST(SelectEditProgram, ASpokenInstructionRewritesTheSelectionThroughTheRelayAndItsUsageEventFollows) {
  QFile machineIdFile(QStringLiteral("/etc/machine-id"));
  if (!machineIdFile.open(QIODevice::ReadOnly)) GTEST_SKIP() << "no /etc/machine-id: the device has no user hash";
  const QString machineId = QString::fromLatin1(machineIdFile.readAll().trimmed());

  FakeRelay::Identity identity;
  identity.machineId = machineId;
  FakeRelay relay(identity);
  // The push-to-talk stream: its final comes once the client ends the audio.
  relay.script(kStreamPath, {{"steps", QJsonArray{QJsonObject{
                                           {"at", "eos"}, {"send", R"({"text":"make it polite","is_final":true})"}}}}});
  relay.script(kCorrectPath,
               {{"body", R"({"corrected_text":"Thank you for the report!","interpreted":true,"processing_time_ms":12})"}});

  testkit::DesktopDictation desktop(
      {{"settings.engineType", "string", QStringLiteral("speechmatics")},
       {"settings.usageStatsEnabled", "bool", true}},
      {.accessibility = true,
       .env = {"RELAY_USER_HASH_SALT=" + identity.salt.toStdString(),
               "RELAY_CLIENT_AUTH_KEY=" + identity.authKey->toStdString(),
               "SORVANE_RELAY_CA_FILE=" + relay.caFile().toStdString()},
       .info = {{"RelayClientId", identity.clientId.toStdString()}, {"RelayBaseHost", relay.host().toStdString()}}});
  ASSERT_TRUE(desktop.start()) << desktop.log();

  const std::filesystem::path fill = desktop.home / "selection.txt";
  std::ofstream(fill) << "thanks for the report";
  testkit::TargetWindowClient target(desktop.x,
                                     {.focus = "area", .fill = fill.string(), .env = {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"}});
  desktop.x.run("xdotool key ctrl+a");
  ASSERT_TRUE(target.waitFor([](const QJsonObject& s) { return s.value("selected").toString() == "thanks for the report"; },
                             {}, 10s))
      << target.stateText();

  desktop.x.run("xdotool keydown Control_R");
  ASSERT_TRUE(desktop.waitForLog("Select to edit armed (21 chars)")) << desktop.log();
  testkit::playInRealTime(desktop.mic.fifo, desktop.speech(1, /*before=*/0.3));
  desktop.x.run("xdotool keyup Control_R");

  ASSERT_TRUE(target.waitFor([](const QJsonObject& s) { return s.value("area").toString() == "Thank you for the report!"; },
                             {}, 30s))
      << target.stateText() << "\n" << desktop.log();
  EXPECT_TRUE(desktop.waitForLog("Select edit applied")) << desktop.log();

  // The select edit's four keys, the instruction being what the stream said.
  const std::vector<QJsonObject> corrections = relay.requests(kCorrectPath);
  ASSERT_EQ(corrections.size(), 1u);
  const QJsonObject edit = bodyOf(corrections[0]);
  EXPECT_EQ(edit.keys(), (QStringList{"instruction", "mode", "raw_text", "task"}));
  EXPECT_EQ(edit.value("raw_text").toString(), QStringLiteral("thanks for the report"));
  EXPECT_EQ(edit.value("mode").toString(), QStringLiteral("ptt"));
  EXPECT_EQ(edit.value("task").toString(), QStringLiteral("selectEdit"));
  EXPECT_TRUE(edit.value("instruction").toString().startsWith(QStringLiteral("make it polite")))
      << edit.value("instruction").toString().toStdString();

  // The dictation's usage event (the relay refuses any but the exact 19 keys and client headers on it).
  ASSERT_TRUE(testkit::DesktopDictation::waitUntil([&] { return !relay.requests(kUsagePath).empty(); }, 20s))
      << desktop.log();
  EXPECT_TRUE(desktop.waitForLog("UsageEvent sent (engine=speechmatics")) << desktop.log();
  const QJsonObject usage = bodyOf(relay.requests(kUsagePath)[0]);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"))
                  .match(usage.value("session_id").toString())
                  .hasMatch())
      << usage.value("session_id").toString().toStdString();
  EXPECT_EQ(usage.value("client_id").toString(), identity.clientId);
  EXPECT_EQ(usage.value("client_version").toString(), QStringLiteral("1.0.0 (1)"));
  EXPECT_EQ(usage.value("llm_provider").toString(), QStringLiteral("onlineGemini"));
  EXPECT_EQ(usage.value("llm_call_count").toInt(), 1);
  EXPECT_EQ(usage.value("llm_chars_in").toInt(), 21);
  EXPECT_EQ(usage.value("llm_chars_out").toInt(), 25);
  EXPECT_EQ(usage.value("engine").toString(), QStringLiteral("speechmatics"));

  desktop.terminate();
  EXPECT_FALSE(std::filesystem::exists(desktop.home / "data/com.sorvane-dictation/usage-events-pending.json"))
      << "nothing left to send";
}

}  // namespace
}  // namespace sorvane
