// The microphone menus over a real sound server: sources of a private PulseAudio daemon come and go in both menus,
// and choosing one stores its name and moves the checkmark.
#include "Eventually.h"
#include "ShellTestFixture.h"

#include "PulseDaemon.h"
#include "src/shell/ApplicationServices.h"

#include <QAction>
#include <QMenu>

namespace sorvane {
namespace {

// The fakes, except for the device list, which comes from the sound server.
class PulseDeviceServices final : public AppServices {
 public:
  // The fixture's fakes are held by reference and must outlive this object, while real_ is owned,
  // so the device list is made by a real ApplicationServices and the rest stays fake.
  explicit PulseDeviceServices(test::FakeShellServices& fakes) : fakes_(fakes) {}
  std::unique_ptr<OutputMuting> makeSystemAudioMuter() override { return fakes_.makeSystemAudioMuter(); }
  std::unique_ptr<MicrophoneAccess> makePermissionService() override { return fakes_.makePermissionService(); }
  std::unique_ptr<InputDeviceList> makeAudioDeviceManager() override { return real_.makeAudioDeviceManager(); }
  std::unique_ptr<VoiceInputControl> makeVoiceInput(AppSettings& s) override { return fakes_.makeVoiceInput(s); }
  std::unique_ptr<KeyControl> makeKeyEventHandler(AppSettings& s) override { return fakes_.makeKeyEventHandler(s); }
  std::unique_ptr<CuePlaying> makeInteractionSounds(AppSettings& s) override { return fakes_.makeInteractionSounds(s); }
  std::unique_ptr<ClipboardCopying> makeClipboard() override { return fakes_.makeClipboard(); }

 private:
  test::FakeShellServices& fakes_;
  ApplicationServices real_;
};

// Turns a menu into lines the test can compare. A checked entry gets a suffix, so a chosen Mic_B
// reads "Mic_B [x]" and a lookup of plain "Mic_B" no longer matches, because QStringList::contains
// compares whole strings.
QStringList entries(const QMenu* menu) {
  QStringList lines;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || action->text().startsWith("Auto-detect")) continue;
    lines << action->text() + (action->isChecked() ? " [x]" : "");
  }
  return lines;
}

// Finds the submenu by its visible text and gives null when no entry has it. entries()
// dereferences its argument, so the menu passed in must have a Microphone entry.
QMenu* microphones(const QMenu* menu) {
  for (QAction* action : menu->actions()) {
    if (action->text() == "Microphone") return action->menu();
  }
  return nullptr;
}

TEST_F(ShellTest, PulseSourcesAppearInBothMicrophoneMenusAndTheChoiceIsStored) {
  testkit::PulseDaemon pulse;
  auto micA = pulse.add_pipe_source("mic_a", "Mic_A", 48000, 2);
  PulseDeviceServices mixed(services);
  AppDelegate delegate(AppDelegate::Environment{mixed, defaults, scheduler, folder.path(), log, nullptr});
  delegate.applicationDidFinishLaunching();
  // Both lambdas look the menus up again on each call, so a polling condition sees entries added
  // or removed since the last try.
  auto tray = [&] { return entries(microphones(delegate.statusItem()->menu())); };
  auto bar = [&] { return entries(microphones(delegate.floatingWindow().contextMenu())); };

  ASSERT_TRUE(eventually([&] { return delegate.statusItem() && tray().contains("Mic_A"); })) << tray().join(", ").toStdString();
  auto micB = pulse.add_pipe_source("mic_b", "Mic_B", 16000, 1);
  // The sound server reports a new source asynchronously, so the menus are polled rather than read
  // once.
  ASSERT_TRUE(eventually([&] { return tray().contains("Mic_B") && bar().contains("Mic_B"); }));
  // Joining first makes this a substring search, which also finds "monitor" inside a longer label.
  EXPECT_FALSE(tray().join(",").contains("monitor")) << tray().join(", ").toStdString();

  for (QAction* action : microphones(delegate.statusItem()->menu())->actions()) {
    if (action->text() == "Mic_B") action->trigger();
  }
  // What is stored is the source's name, mic_b, not the label Mic_B that the menu shows.
  EXPECT_EQ(defaults.stringValue(QStringLiteral("settings.selectedMicrophoneUID")), "mic_b");
  EXPECT_TRUE(tray().contains("Mic_B [x]"));
  EXPECT_TRUE(bar().contains("Mic_B [x]"));
  EXPECT_FALSE(tray().contains("Mic_A [x]"));

  // Removing the source that is not chosen must take its entry away and leave the checkmark on
  // Mic_B.
  pulse.remove(micA);
  EXPECT_TRUE(eventually([&] { return !tray().contains("Mic_A") && !bar().contains("Mic_A"); }));
  EXPECT_TRUE(tray().contains("Mic_B [x]"));
}

}  // namespace
}  // namespace sorvane
