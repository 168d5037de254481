/*
 * Runs the microphone list and default-name logic against a fake sound server and a fake log, so
 * no audio daemon is involved. The manager publishes its values through the Qt event loop: a test
 * changes the fake server, drains the events, and then reads the properties or counts the change
 * signals. Name lookups are also checked without a drain, since they have to follow the server's
 * current default at once. The manager is a local of each test and is destroyed before the
 * fixture's server and log, which it works with.
 */
#include "src/audio/AudioDeviceManager.h"

#include "QtEventLoop.h"
#include "QtPrinters.h"
#include "platform/fake/FakeSoundServer.h"
#include "platform/fake/FakeSystemLog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace sorvane::audio {
namespace {

using platform::LogLevel;
using platform::SoundServerError;

// Starts each test with one real microphone, which is the default, and one monitor source, which
// has to stay out of every published list.
class AudioDeviceManagerTest : public ::testing::Test {
 public:
  AudioDeviceManagerTest() {
    test::ensureQtApp();
    devices.addSource({3, "usb", "USB Mic", false, 48000, 1});
    devices.addSource({4, "speakers.monitor", "Monitor of Speakers", true, 48000, 2});
    devices.setDefault("usb");
  }
  platform::FakeAudioDevices devices;
  platform::FakeSystemLog log;
};

TEST_F(AudioDeviceManagerTest, PublishesMicrophonesWithoutMonitorsAfterConstruction) {
  AudioDeviceManager manager(devices, log);
  EXPECT_TRUE(manager.availableDevices().isEmpty()) << "values arrive from the event loop";
  EXPECT_EQ(manager.defaultInputDeviceName(), "System Default");
  test::drainEvents();
  // AudioInputDevice puts the name before the uid, the reverse of the order addSource takes them
  // in.
  EXPECT_EQ(manager.availableDevices(), (QList<AudioInputDevice>{{3, "USB Mic", "usb"}}));
  EXPECT_EQ(manager.defaultInputDeviceName(), "USB Mic");
  EXPECT_EQ(manager.defaultInputDeviceUid(), "usb");
}

TEST_F(AudioDeviceManagerTest, FollowsSourcesAndTheDefault) {
  AudioDeviceManager manager(devices, log);
  test::drainEvents();
  // The counters start after the first drain, so the publication that follows construction is not
  // counted.
  int lists = 0, names = 0;
  QObject::connect(&manager, &AudioDeviceManager::availableDevicesChanged, [&] { ++lists; });
  QObject::connect(&manager, &AudioDeviceManager::defaultInputDeviceNameChanged, [&] { ++names; });

  devices.addSource({5, "headset", "Headset", false, 16000, 1});
  test::drainEvents();
  EXPECT_EQ(manager.availableDevices().size(), 2);
  EXPECT_EQ(names, 0) << "a new microphone is not the default by itself";

  devices.setDefault("headset");
  test::drainEvents();
  EXPECT_EQ(manager.defaultInputDeviceName(), "Headset");
  EXPECT_EQ(manager.defaultInputDeviceUid(), "headset");
  EXPECT_THAT(log.messages(LogLevel::Info), ::testing::Contains("Default input device changed"));

  devices.removeSource(5);
  test::drainEvents();
  EXPECT_EQ(manager.availableDevices(), (QList<AudioInputDevice>{{3, "USB Mic", "usb"}}));

  // Two refreshes with no change between them must give two signals, so the manager may neither
  // merge requests nor skip a list equal to the last one.
  int before = lists;
  manager.refreshDevices();
  manager.refreshDevices();
  test::drainEvents();
  EXPECT_EQ(lists, before + 2) << "every refresh publishes, equal lists too";
}

TEST_F(AudioDeviceManagerTest, DeviceNameForUid) {
  AudioDeviceManager manager(devices, log);
  test::drainEvents();
  EXPECT_EQ(manager.deviceName(QStringLiteral("usb")), "USB Mic");
  EXPECT_EQ(manager.deviceName(std::nullopt), "USB Mic");
  EXPECT_EQ(manager.deviceName(QStringLiteral("elsewhere")), "USB Mic") << "unknown: the default's name";
  // No drain follows the change: the fallback name has to come from the server's present default,
  // not from a value published earlier.
  devices.setDefault(std::nullopt);
  EXPECT_EQ(manager.deviceName(QStringLiteral("elsewhere")), "System Default");
  devices.setDefault("speakers.monitor");
  EXPECT_EQ(manager.deviceName(std::nullopt), "System Default") << "a monitor is no microphone";
  EXPECT_EQ(AudioDeviceManager::defaultInputDeviceName(devices), "System Default");
}

TEST_F(AudioDeviceManagerTest, FailedListKeepsThePreviousOne) {
  AudioDeviceManager manager(devices, log);
  test::drainEvents();
  // While queries fail, the published list keeps its one microphone, but the static name lookup
  // has nothing to fall back on and answers "System Default".
  devices.failQueries(SoundServerError{"pa_context_get_source_info_list", -6});
  manager.refreshDevices();
  test::drainEvents();
  EXPECT_EQ(manager.availableDevices().size(), 1);
  EXPECT_THAT(log.messages(LogLevel::Error), ::testing::ElementsAre("Failed to get device list: -6"));
  EXPECT_EQ(AudioDeviceManager::defaultInputDeviceName(devices), "System Default");
}

}  // namespace
}  // namespace sorvane::audio
