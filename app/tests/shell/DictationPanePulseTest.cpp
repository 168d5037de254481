// The Dictation pane's microphone picker over a private PulseAudio daemon: the automatic item names the default
// source, a source loaded while the pane is open appears, picking it stores its name, and once it is unloaded the
// stored name stays as an extra item.
#include "Eventually.h"
#include "ShellTestFixture.h"

#include "PulseDaemon.h"
#include "src/shell/ApplicationServices.h"
#include "src/ui/settings/DictationSettingsView.h"

#include <QComboBox>

#include "platform/fake/FakeDisplays.h"

namespace sorvane {
namespace {

QStringList items(const QComboBox* box) {
  QStringList texts;
  for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
  return texts;
}

TEST_F(ShellTest, TheDictationPanesMicrophonesFollowTheSoundServer) {
  testkit::PulseDaemon pulse;
  auto micA = pulse.add_pipe_source("mic_a", "Mic_A", 48000, 2);
  pulse.set_default_source("mic_a");
  ApplicationServices real;
  UsageDashboardService dashboard(folder.filePath(QStringLiteral("usage-stats.json")));
  platform::FakeDisplays displays({platform::Display{"A", {0, 0, 1440, 900}, {0, 0, 1440, 875}}});
  SettingsServices s{defaults, dashboard, displays, nullptr};
  s.audioDevices = real.settingsAudioDevices();
  DictationSettingsView pane(s, nullptr, nullptr);
  QComboBox* picker = pane.microphonePicker();

  ASSERT_TRUE(eventually([&] { return items(picker).contains("Mic_A"); })) << items(picker).join(", ").toStdString();
  EXPECT_EQ(picker->itemText(0), QStringLiteral("Auto-detect (Mic_A)"));

  const std::string loaded = pulse.pactl(
      "load-module module-null-source source_name=null_mic \"description=Null_Mic\"");
  const int module = std::atoi(loaded.c_str());
  ASSERT_GT(module, 0) << loaded;
  ASSERT_TRUE(eventually([&] { return items(picker).contains("Null_Mic"); })) << items(picker).join(", ").toStdString();
  picker->setCurrentIndex(picker->findText(QStringLiteral("Null_Mic")));
  EXPECT_EQ(defaults.stringValue(QString::fromLatin1(SettingsKey::selectedMicrophoneUID)), QStringLiteral("null_mic"));

  pulse.unload_module(module);
  ASSERT_TRUE(eventually([&] { return !items(picker).contains("Null_Mic"); }));
  EXPECT_EQ(picker->currentText(), QStringLiteral("null_mic")) << items(picker).join(", ").toStdString();
  EXPECT_EQ(items(picker).last(), QStringLiteral("null_mic"));
}

}  // namespace
}  // namespace sorvane
