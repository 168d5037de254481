// The requests from outside the application, over the fakes of the single-instance check and the termination
// signals: whether this copy goes on, a later copy's request to show the running one, and a termination signal.
#include "src/shell/ExternalRequests.h"

#include "ShellTestFixture.h"

#include "platform/fake/FakeSingleInstance.h"
#include "platform/fake/FakeTerminationSignals.h"
#include "src/ui/setup/SetupWindowController.h"

#include <csignal>

namespace sorvane {
namespace {

using Role = platform::SingleInstance::Role;

// Drives ExternalRequests through fakes and checks whether the caller goes on, what the running
// copy is asked and what the launched delegate does. The table feeds claimInstance() one answer a
// row; the tests after it launch the delegate, connect both request sources to it and only then
// raise a request. An error answer still lets this copy go on, so a failed check costs one logged
// line and no start.
struct ClaimRow {
  const char* name;
  quillon::Expected<Role, QString> answer;
  bool goesOn;
  int activationsAsked;
  QStringList errors;
};

class ClaimTest : public ShellTest, public ::testing::WithParamInterface<ClaimRow> {};

TEST_P(ClaimTest, OnlyALaterCopyStopsAndItAsksTheRunningOneToShowItself) {
  platform::FakeSingleInstance instance;
  instance.answer = GetParam().answer;
  EXPECT_EQ(ExternalRequests::claimInstance(instance, platform::Logger(QStringLiteral("AppDelegate"), log)),
            GetParam().goesOn);
  EXPECT_EQ(instance.activationsAsked, GetParam().activationsAsked);
  EXPECT_EQ(errors(), GetParam().errors);
}

INSTANTIATE_TEST_SUITE_P(
    Roles, ClaimTest,
    ::testing::Values(ClaimRow{"primary", Role::primary, true, 0, {}},
                      ClaimRow{"secondary", Role::secondary, false, 1, {}},
                      ClaimRow{"unavailable", quillon::unexpected(QStringLiteral("cannot open /run/x.lock")), true, 0,
                               {QStringLiteral("Single-instance check unavailable: cannot open /run/x.lock")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, ATerminationSignalRunsTheTerminationOnce) {
  platform::FakeSingleInstance instance;
  platform::FakeTerminationSignals termination;
  launch();
  ExternalRequests::connect(delegate(), instance, termination);
  // Dropped so that the comparison sees only the calls the signals cause, not those of the launch.
  services.calls.clear();
  termination.deliver(SIGTERM);
  // A second, different signal must add nothing; a repeated termination would list its calls
  // again.
  termination.deliver(SIGINT);
  EXPECT_EQ(services.calls, (QStringList{"keys.stop", "muter.unmute", "voice.cleanup"}));
}

TEST_F(ShellTest, ALaterCopyReshowsTheUnfinishedSetupWizard) {
  // Without this setting the launch opens the wizard, which the test needs.
  defaults.removeObject(QStringLiteral("setup.isCompleted"));
  platform::FakeSingleInstance instance;
  platform::FakeTerminationSignals termination;
  launch();
  ExternalRequests::connect(delegate(), instance, termination);
  ASSERT_NE(delegate().setupWindow(), nullptr);
  QWidget* wizard = delegate().setupWindow()->window();
  ASSERT_NE(wizard, nullptr);
  // Hidden first, so that only the request can account for its being visible below.
  wizard->hide();
  instance.requestActivation();
  settle();
  EXPECT_TRUE(wizard->isVisible());
}

}  // namespace
}  // namespace sorvane
