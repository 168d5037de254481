// PermissionService over fakes: the polls on a manual clock, the microphone and screen requests, settings pages and
// the login item, with their log lines.

#include "src/delivery/PermissionService.h"

#include "QtPrinters.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakePermissionProbe.h"
#include "platform/fake/FakeSettingsPanelOpener.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/ManualScheduler.h"

#include <gtest/gtest.h>

namespace sorvane::delivery {
namespace {

using namespace std::chrono_literals;
using platform::LogLevel;
using platform::MicrophoneAuthorization;
using platform::SettingsPanel;

// Drives a PermissionService built over fakes and checks its answers, the calls it makes on the
// platform and the lines it logs. Tests set fields of the fakes, call the service and, for polls,
// move the manual clock by hand, so no test waits in real time. Probe fields that a test leaves
// alone keep the fake's defaults, which count as granted for sending keys, reading other
// applications and capturing the screen.
class PermissionServiceTest : public ::testing::Test {
 protected:
  // The fakes are already constructed when this body runs. Tests change them afterwards and expect
  // the service to notice, so it has to work on these very objects and not on copies.
  PermissionServiceTest() { service = make(); }
  std::unique_ptr<PermissionService> make() {
    return std::make_unique<PermissionService>(PermissionService::Platform{probe, panels, loginItems, scheduler},
                                               platform::Logger(QStringLiteral("PermissionService"), log));
  }
  QStringList info() const { return log.messages(LogLevel::Info); }
  QStringList errors() const { return log.messages(LogLevel::Error); }

  platform::FakePermissionProbe probe;
  platform::FakeSettingsPanelOpener panels;
  platform::FakeLoginItems loginItems;
  platform::ManualScheduler scheduler;
  platform::FakeSystemLog log;
  // Declared last so that it is destroyed first: members go in reverse order, and the fakes handed
  // to the service must outlive it.
  std::unique_ptr<PermissionService> service;
};

TEST_F(PermissionServiceTest, AccessibilityAlreadyGrantedIsReportedOnTheFirstTickNotAtOnce) {
  int calls = 0;
  service->startAccessibilityPolling([&] { ++calls; });
  EXPECT_EQ(calls, 0);
  // Together with the next step this pins the first check to 500 ms: nothing one millisecond
  // earlier, one call on the tick itself.
  scheduler.advance(499ms);
  EXPECT_EQ(calls, 0);
  scheduler.advance(1ms);
  EXPECT_EQ(calls, 1);
  // Ten more intervals fit into these 5 s. The count stays at 1 and nothing is left pending
  // because the poll ends with its first success.
  scheduler.advance(5s);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  EXPECT_EQ(info(), QStringList{QStringLiteral("Accessibility permission granted")});
}

TEST_F(PermissionServiceTest, AccessibilityPollWaitsForKeysAndReadingBoth) {
  probe.sendKeys = false;
  probe.readOtherApplications = false;
  int calls = 0;
  service->startAccessibilityPolling([&] { ++calls; });
  // The ticks at 0.5 and 1 s find both rights missing, the two up to 2 s find reading alone. The
  // tick at 2.5 s is the first to see both.
  scheduler.advance(1s);
  probe.readOtherApplications = true;
  scheduler.advance(1s);
  EXPECT_EQ(calls, 0);
  probe.sendKeys = true;
  scheduler.advance(500ms);
  EXPECT_EQ(calls, 1);
}

TEST_F(PermissionServiceTest, ASecondPollOfTheSameKindReplacesTheFirst) {
  probe.microphone = MicrophoneAuthorization::denied;
  int first = 0, second = 0;
  service->startMicrophonePolling([&] { ++first; });
  scheduler.advance(200ms);
  // Comes 200 ms into the first poll, before any grant, so the first callback has had no reason to
  // run. If the old poll survived, it would also fire in the 2 s below and log a second line.
  service->startMicrophonePolling([&] { ++second; });
  probe.microphone = MicrophoneAuthorization::authorized;
  scheduler.advance(2s);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(info(), QStringList{QStringLiteral("Microphone permission granted (detected by polling)")});
}

TEST_F(PermissionServiceTest, AccessibilityAndMicrophonePollsAreIndependent) {
  probe.sendKeys = false;
  probe.microphone = MicrophoneAuthorization::denied;
  int accessibility = 0, microphone = 0;
  service->startAccessibilityPolling([&] { ++accessibility; });
  service->startMicrophonePolling([&] { ++microphone; });
  probe.microphone = MicrophoneAuthorization::authorized;
  // One step serves both polls: the microphone's succeeds and ends, while accessibility finds no
  // grant and has to stay scheduled for its tick at 1 s.
  scheduler.advance(500ms);
  EXPECT_EQ(microphone, 1);
  EXPECT_EQ(accessibility, 0);
  probe.sendKeys = true;
  scheduler.advance(500ms);
  EXPECT_EQ(accessibility, 1);
  EXPECT_EQ(microphone, 1);
}

TEST_F(PermissionServiceTest, PollsEndWithTheService) {
  probe.sendKeys = false;
  int calls = 0;
  service->startAccessibilityPolling([&] { ++calls; });
  // Destroying the service must also cancel its scheduled tick. The grant set next would otherwise
  // let a leftover tick run the callback, and the pending count would not be zero.
  service.reset();
  probe.sendKeys = true;
  scheduler.advance(2s);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(PermissionServiceTest, MicrophoneRequestNeverShowsADialog) {
  for (auto status : {MicrophoneAuthorization::authorized, MicrophoneAuthorization::denied}) {
    // The log gathers lines across both turns of the loop, so it is emptied for the exact
    // comparison below.
    log.clear();
    probe.microphone = status;
    // The answer is false even when access is already authorized, so a caller cannot read it as
    // the state of the permission.
    EXPECT_FALSE(service->requestMicrophoneAccess());
    // The log line carries the enum's number, so the expected text is built from the same
    // conversion.
    const long s = long(status);
    EXPECT_EQ(info(), (QStringList{QStringLiteral("Requesting microphone access. Current status: %1").arg(s),
                                   QStringLiteral("Microphone status is %1, dialog will not appear").arg(s)}));
  }
}

TEST_F(PermissionServiceTest, ScreenRecordingRequestAnswersWhatTheProbeSays) {
  EXPECT_TRUE(service->requestScreenRecordingAccess());
  // The probe is asked anew for each request: an earlier true is not remembered.
  probe.captureScreen = false;
  EXPECT_FALSE(service->requestScreenRecordingAccess());
  EXPECT_EQ(info(), (QStringList{QStringLiteral("Screen recording request returned true"),
                                 QStringLiteral("Screen recording request returned false")}));
}

TEST_F(PermissionServiceTest, SettingsPagesAreLoggedWhetherOrNotTheyOpen) {
  // With the opener set to fail, the "Opened" lines are still expected, so they record the request
  // and not its outcome.
  panels.succeeds = false;
  service->openMicrophoneSettings();
  service->openAccessibilitySettings();
  service->openScreenRecordingSettings();
  service->openKeyboardSettings();
  EXPECT_EQ(panels.opened, (std::vector<SettingsPanel>{SettingsPanel::microphone, SettingsPanel::accessibility,
                                                       SettingsPanel::screenRecording, SettingsPanel::keyboard}));
  EXPECT_EQ(info(), (QStringList{QStringLiteral("Opened Microphone privacy settings"),
                                 QStringLiteral("Opened Accessibility settings"),
                                 QStringLiteral("Opened Screen Recording privacy settings"),
                                 QStringLiteral("Opened Keyboard settings")}));
  EXPECT_EQ(probe.enableCalls, 1);  // accessibility is switched on with its page
}

TEST_F(PermissionServiceTest, LoginItemOutcomesAreLoggedAndFailuresKeptBack) {
  service->registerLoginItem();
  service->unregisterLoginItem();
  // From here both operations fail with this reason. The fake still records the calls, hence four
  // entries in its list but only two info lines.
  loginItems.error = QStringLiteral("disk full");
  service->registerLoginItem();
  service->unregisterLoginItem();
  EXPECT_EQ(loginItems.calls, (QStringList{QStringLiteral("register"), QStringLiteral("unregister"),
                                           QStringLiteral("register"), QStringLiteral("unregister")}));
  EXPECT_EQ(info(), (QStringList{QStringLiteral("Login item registered"), QStringLiteral("Login item unregistered")}));
  // The reason may name the user's folders: written private, as the message's directive says.
  EXPECT_EQ(errors(), (QStringList{QStringLiteral("Failed to register login item: <private>"),
                                   QStringLiteral("Failed to unregister login item: <private>")}));
}

}  // namespace
}  // namespace sorvane::delivery
