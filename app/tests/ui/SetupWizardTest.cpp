// The setup wizard offscreen over the platform fakes: the start page from the stored progress (to the integer
// extremes), progress that never goes down, the grant actions and their polls, the microphone by its status, the
// finish with and without the login item, and the window's close, which quits the application before the finish.
#include "src/ui/setup/SetupViewModel.h"
#include "src/ui/setup/SetupWindowController.h"

#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakePermissionProbe.h"
#include "platform/fake/FakeSettingsPanelOpener.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "UiFixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using platform::MicrophoneAuthorization;
using platform::SettingsPanel;

// Tests the setup wizard in three layers: SetupViewModel alone, the window controller that owns
// it, and the pages driven by key presses and clicks. Progress is one stored integer, the index of
// the last page passed, with -1 for none, and a new model starts on the page after it. A polled
// grant travels in steps: the request starts a poll, advancing the manual scheduler makes the poll
// read the probe, and the next event-loop turn delivers the grant to the model. Finishing stores
// the completion before it calls back.
const QString kCompletedPage = QStringLiteral("setup.completedPage");
const QString kIsCompleted = QStringLiteral("setup.isCompleted");

// The fakes begin with both permissions granted, so a test about a missing one changes the probe
// before it builds a model. The scheduler's clock moves only when a test advances it, which makes
// each poll happen at a known step.
class SetupWizard : public ::testing::Test {
 protected:
  // Each call builds a new model over the same defaults, which is how the tests imitate a later
  // launch: what an earlier model stored decides the page this one opens on.
  std::unique_ptr<SetupViewModel> makeModel() {
    return std::make_unique<SetupViewModel>(defaults,
                                            delivery::PermissionService::Platform{probe, panels, loginItems, scheduler});
  }
  // One poll interval, then the queued grant lands.
  void onePoll() {
    // The poll runs inside advance() but only queues the grant it finds; without the turn that
    // follows, the model would still show the old state.
    scheduler.advance(delivery::PermissionService::pollInterval);
    test::nextTurn();
  }

  platform::MemoryUserDefaults defaults;
  platform::FakePermissionProbe probe;
  platform::FakeSettingsPanelOpener panels;
  platform::FakeLoginItems loginItems;
  platform::ManualScheduler scheduler;
};

TEST_F(SetupWizard, StartsOnThePageAfterTheStoredProgressAndOnTheLastPageForAnythingOutOfRange) {
  struct Case {
    std::optional<QVariant> stored;
    SetupPage expected;
  };
  // A stored n opens page n + 1: 0 gives accessibility, 1 the microphone, 2 the activation key.
  // From 3 up there is no next page, so the last one is used. Text that is no number counts as
  // absent. Of the negatives only -1 means that nothing was passed; -5 is out of range. The
  // greatest qint64 would overflow if 1 were added before its range is checked.
  const Case cases[] = {
      {std::nullopt, SetupPage::welcome},
      {QVariant(qint64(-1)), SetupPage::welcome},
      {QVariant(QStringLiteral("two")), SetupPage::welcome},
      {QVariant(qint64(0)), SetupPage::accessibility},
      {QVariant(qint64(1)), SetupPage::microphone},
      {QVariant(qint64(2)), SetupPage::activationKey},
      {QVariant(qint64(3)), SetupPage::activationKey},
      {QVariant(qint64(7)), SetupPage::activationKey},
      {QVariant(qint64(-5)), SetupPage::activationKey},
      {QVariant(std::numeric_limits<qint64>::min()), SetupPage::activationKey},
      {QVariant(std::numeric_limits<qint64>::max()), SetupPage::activationKey},
  };
  for (const Case& c : cases) {
    if (c.stored)
      defaults.setObject(kCompletedPage, *c.stored);
    else
      defaults.removeObject(kCompletedPage);
    const QString label = c.stored ? c.stored->toString() : QStringLiteral("absent");
    EXPECT_EQ(makeModel()->currentPage(), c.expected) << label.toStdString();
    EXPECT_EQ(SetupViewModel::startPage(defaults), c.expected) << label.toStdString();
  }
}

TEST_F(SetupWizard, ContinueRecordsEachPassedPageSoALaterLaunchResumesThereAndNeverLowersTheRecord) {
  auto model = makeModel();
  EXPECT_EQ(model->currentPage(), SetupPage::welcome);
  EXPECT_TRUE(model->startAtLogin());
  int changes = 0;
  // Counted from here on: one call to advance() must give exactly one change, even though the page
  // and the record both move.
  QObject::connect(model.get(), &SetupViewModel::changed, [&] { ++changes; });
  model->advance();
  EXPECT_EQ(model->currentPage(), SetupPage::accessibility);
  EXPECT_EQ(defaults.integerValue(kCompletedPage), 0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(makeModel()->currentPage(), SetupPage::accessibility) << "a later launch resumes";

  model->advance();
  model->advance();
  EXPECT_EQ(model->currentPage(), SetupPage::activationKey);
  EXPECT_EQ(defaults.integerValue(kCompletedPage), 2);
  // On the last page there is nowhere to go, yet the page counts as passed and its index, 3, is
  // recorded.
  model->advance();
  EXPECT_EQ(model->currentPage(), SetupPage::activationKey) << "the last page stays";
  EXPECT_EQ(defaults.integerValue(kCompletedPage), 3);

  // A higher record (written by a later version, say) is kept; a record below −1 is raised.
  for (const qint64 stored : {qint64(7), std::numeric_limits<qint64>::max(), qint64(-5)}) {
    defaults.setInteger(kCompletedPage, stored);
    auto resumed = makeModel();
    resumed->advance();
    // All three start on the last page, where advance() would record 3: 7 and the greatest value
    // are higher and stay, while -5 becomes 3.
    EXPECT_EQ(defaults.integerValue(kCompletedPage), std::max<qint64>(stored, 3)) << stored;
  }
}

TEST_F(SetupWizard, AnAccessibilityGrantMadeWhilePollingShowsWithinOnePollAndNotBefore) {
  probe.readOtherApplications = false;
  auto model = makeModel();
  EXPECT_FALSE(model->isAccessibilityGranted());
  model->requestAccessibility();
  EXPECT_TRUE(model->isAccessibilityPolling());
  EXPECT_EQ(probe.enableCalls, 1);
  ASSERT_EQ(panels.opened, std::vector<SettingsPanel>{SettingsPanel::accessibility});

  // A poll that finds nothing new must leave the polling on, otherwise a grant made later would go
  // unseen.
  onePoll();
  EXPECT_FALSE(model->isAccessibilityGranted());
  EXPECT_TRUE(model->isAccessibilityPolling());

  probe.readOtherApplications = true;
  scheduler.advance(delivery::PermissionService::pollInterval);
  EXPECT_FALSE(model->isAccessibilityGranted()) << "the grant lands on a later turn of the event loop";
  test::nextTurn();
  EXPECT_TRUE(model->isAccessibilityGranted());
  EXPECT_FALSE(model->isAccessibilityPolling());
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(SetupWizard, PermissionsGrantedBeforeTheWizardOpensShowAsGranted) {
  auto model = makeModel();
  EXPECT_TRUE(model->isAccessibilityGranted());
  EXPECT_TRUE(model->isMicrophoneGranted());
  EXPECT_EQ(model->microphoneButtonTitle(), QStringLiteral("Allowed"));
  // Reading other applications is still allowed here, so this shows that accessibility needs both
  // abilities.
  probe.sendKeys = false;  // a Wayland session: no synthetic keys
  EXPECT_FALSE(makeModel()->isAccessibilityGranted());
}

TEST_F(SetupWizard, TheMicrophoneGrantActionFollowsTheSoundServersAnswer) {
  struct Case {
    MicrophoneAuthorization status;
    QString titleBefore;
    bool opensSettings;
    bool pollingAfter;
    bool grantedAfter;
    QString titleAfter;
  };
  // Denied and restricted open the settings panel and start polling; an undetermined status does
  // neither and leaves the button as it was.
  const Case cases[] = {
      {MicrophoneAuthorization::denied, QStringLiteral("Allow Access"), true, true, false,
       QStringLiteral("Allow Access")},
      {MicrophoneAuthorization::restricted, QStringLiteral("Allow Access"), true, true, false,
       QStringLiteral("Allow Access")},
      {MicrophoneAuthorization::notDetermined, QStringLiteral("Grant Permission"), false, false, false,
       QStringLiteral("Grant Permission")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.status));
    probe.microphone = c.status;
    panels.opened.clear();
    auto model = makeModel();
    EXPECT_FALSE(model->isMicrophoneGranted());
    EXPECT_EQ(model->microphoneButtonTitle(), c.titleBefore);
    model->requestMicrophone();
    EXPECT_EQ(!panels.opened.empty(), c.opensSettings);
    if (c.opensSettings) {
      EXPECT_EQ(panels.opened.back(), SettingsPanel::microphone);
    }
    EXPECT_EQ(model->isMicrophonePolling(), c.pollingAfter);
    EXPECT_EQ(model->isMicrophoneGranted(), c.grantedAfter);
    EXPECT_EQ(model->microphoneButtonTitle(), c.titleAfter);
    if (!c.pollingAfter) continue;
    // The poll holds until the sound server accepts this client.
    onePoll();
    EXPECT_TRUE(model->isMicrophonePolling());
    probe.microphone = MicrophoneAuthorization::authorized;
    onePoll();
    EXPECT_TRUE(model->isMicrophoneGranted());
    EXPECT_FALSE(model->isMicrophonePolling());
    EXPECT_EQ(model->microphoneButtonTitle(), QStringLiteral("Allowed"));
  }
}

TEST_F(SetupWizard, AMicrophoneAuthorizedWithoutAnyActionIsMarkedGrantedByTheButton) {
  probe.microphone = MicrophoneAuthorization::denied;
  auto model = makeModel();
  probe.microphone = MicrophoneAuthorization::authorized;  // the sound server changed its mind
  // The status was read when the model was built and no poll is running, so the change stays
  // unseen until the button asks again. The request then grants at once, with no panel and no
  // poll.
  EXPECT_FALSE(model->isMicrophoneGranted());
  model->requestMicrophone();
  EXPECT_TRUE(model->isMicrophoneGranted());
  EXPECT_FALSE(model->isMicrophonePolling());
  EXPECT_TRUE(panels.opened.empty());
}

TEST_F(SetupWizard, PollsEndWithTheModelAndTheirGrantsReachNothing) {
  probe.readOtherApplications = false;
  probe.microphone = MicrophoneAuthorization::denied;
  auto model = makeModel();
  model->requestAccessibility();
  model->requestMicrophone();
  EXPECT_EQ(scheduler.pendingCount(), 2u);
  probe.readOtherApplications = true;
  scheduler.advance(delivery::PermissionService::pollInterval);  // grants queued, not yet delivered
  // Destroying the model must stop the microphone poll, which still found access denied, and also
  // drop the accessibility grant already waiting in the event queue; delivered in the next turn,
  // that grant would reach a deleted model.
  model.reset();
  test::nextTurn();
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(SetupWizard, FinishRegistersTheLoginItemWhenChosenAndCompletesTheSetupEvenWhenThatFails) {
  for (const bool startAtLogin : {true, false}) {
    SCOPED_TRACE(startAtLogin);
    loginItems.calls.clear();
    // The error is set in both rounds but matters only where registering is attempted, and it must
    // not stop the setup from completing.
    loginItems.error = QStringLiteral("no autostart folder");
    // Progress starts below the end, so the 3 expected later must come from finish() itself.
    defaults.setInteger(kCompletedPage, 1);
    defaults.removeObject(kIsCompleted);
    auto model = makeModel();
    model->setStartAtLogin(startAtLogin);
    int finished = 0;
    model->onFinish = [&] {
      ++finished;
      // Checked inside the callback, because a check made after finish() returns could not tell
      // which came first.
      EXPECT_TRUE(defaults.boolValue(kIsCompleted)) << "stored before onFinish";
    };
    model->finish();
    EXPECT_EQ(loginItems.calls, startAtLogin ? QStringList{QStringLiteral("register")} : QStringList{});
    EXPECT_TRUE(defaults.boolValue(kIsCompleted));
    EXPECT_EQ(defaults.integerValue(kCompletedPage), 3);
    EXPECT_EQ(finished, 1);
  }
}

TEST_F(SetupWizard, ClosingTheWindowBeforeTheFinishReportsOnCloseAndTheFinishDoesNot) {
  int closes = 0;
  int finishes = 0;
  {
    SetupWindowController controller(makeModel(), [&] { ++finishes; });
    controller.onClose = [&] { ++closes; };
    controller.show();
    QWidget* window = controller.window();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Setup"));
    window->show();
    window->close();
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(finishes, 0);

    window->show();
    controller.finish();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(closes, 1) << "the finish hides the window; it is no close";
    EXPECT_TRUE(defaults.boolValue(kIsCompleted));
  }
  // A close that comes after the controller has gone reaches nothing.
  SetupWindowController* controller = new SetupWindowController(makeModel(), [&] { ++finishes; });
  controller->onClose = [&] { ++closes; };
  controller->show();
  // Deleting the controller may take the window with it at once or leave it for later; the
  // QPointer turns null in the first case, so both are handled.
  QPointer<QWidget> window = controller->window();
  window->show();
  delete controller;
  if (window) window->close();
  EXPECT_EQ(closes, 1);
  test::nextTurn();
}

// The pages, offscreen: what each page shows and enables, and Return on the page's large button.
class SetupPages : public SetupWizard {
 protected:
  // Shows the controller's window and waits until it is active, so that keys sent later act as
  // they would for a user. EXPECT is used because ASSERT needs a function returning void.
  QWidget* open(SetupWindowController& controller) {
    controller.show();
    QWidget* window = controller.window();
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    return window;
  }
  // Without a type given it looks for push buttons. Visibility is judged relative to the window,
  // so a hidden window does not hide its own widgets from the search. The result is null when
  // there is no visible match, so callers that dereference it rely on the right page being open.
  template <typename T = QPushButton>
  static T* find(QWidget* window, const char* name) {
    // The page being replaced waits for its deletion hidden: look among the visible ones.
    for (T* candidate : window->findChildren<T*>(QString::fromLatin1(name)))
      if (candidate->isVisibleTo(window)) return candidate;
    return nullptr;
  }
  // An empty result stands for a page with no visible picture. Callers compare only the end of the
  // string, so the folder before the file name may change.
  static QString illustration(QWidget* window) {
    QLabel* picture = find<QLabel>(window, "setupIllustration");
    return picture ? picture->property("illustration").toString() : QString();
  }
};

TEST_F(SetupPages, AFirstLaunchGoesThroughEveryPageByKeyboardOnceEachGrantHolds) {
  probe.readOtherApplications = false;
  probe.microphone = MicrophoneAuthorization::denied;
  int finishes = 0;
  SetupWindowController controller(makeModel(), [&] { ++finishes; });
  QWidget* window = open(controller);
  EXPECT_TRUE(illustration(window).isEmpty()) << "the welcome page stands alone";
  QTest::keyClick(window, Qt::Key_Return);
  test::nextTurn();
  EXPECT_EQ(controller.viewModel().currentPage(), SetupPage::accessibility);
  EXPECT_TRUE(illustration(window).endsWith(QStringLiteral("setup-accessibility.svg")));

  // Return does nothing until the grant holds; while it is polled the grant button waits beside a progress mark.
  EXPECT_FALSE(find(window, "setupContinue")->isEnabled());
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_EQ(controller.viewModel().currentPage(), SetupPage::accessibility);
  // Buttons are looked up anew at each step, since a replaced page is deleted later and a kept
  // pointer would dangle.
  QTest::mouseClick(find(window, "setupGrant"), Qt::LeftButton);
  test::nextTurn();
  EXPECT_FALSE(find(window, "setupGrant")->isEnabled());
  EXPECT_NE(find<QProgressBar>(window, "grantProgress"), nullptr);
  probe.readOtherApplications = true;
  onePoll();
  EXPECT_EQ(find(window, "setupGrant")->text(), QStringLiteral("Allowed"));
  EXPECT_FALSE(find(window, "setupGrant")->isEnabled());
  EXPECT_EQ(find<QProgressBar>(window, "grantProgress"), nullptr);
  QTest::keyClick(window, Qt::Key_Return);
  test::nextTurn();

  EXPECT_EQ(controller.viewModel().currentPage(), SetupPage::microphone);
  EXPECT_EQ(find(window, "setupGrant")->text(), QStringLiteral("Allow Access"));
  QTest::mouseClick(find(window, "setupGrant"), Qt::LeftButton);
  test::nextTurn();
  // The list still holds the accessibility panel opened earlier, so the last entry is the one this
  // click added.
  EXPECT_EQ(panels.opened.back(), SettingsPanel::microphone);
  probe.microphone = MicrophoneAuthorization::authorized;
  onePoll();
  QTest::keyClick(window, Qt::Key_Return);
  test::nextTurn();

  EXPECT_EQ(controller.viewModel().currentPage(), SetupPage::activationKey);
  EXPECT_TRUE(illustration(window).endsWith(QStringLiteral("setup-keyboard.svg")));
  QTest::mouseClick(find(window, "setupOpenSettings"), Qt::LeftButton);
  EXPECT_EQ(panels.opened.back(), SettingsPanel::keyboard);
  EXPECT_TRUE(find<QCheckBox>(window, "setupStartAtLogin")->isChecked());
  // Return on the last page finishes the setup; the start-at-login box was left checked, so the
  // login item is registered as well.
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_EQ(finishes, 1);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(loginItems.calls, QStringList{QStringLiteral("register")});
  EXPECT_EQ(defaults.integerValue(kCompletedPage), 3);
}

TEST_F(SetupPages, StoredProgressOpensOnItsPageAndGrantsMadeBeforeShowAtOnce) {
  // With 1 stored the wizard opens on the microphone page, and since the fakes grant access from
  // the start, Continue is usable without a request.
  defaults.setInteger(kCompletedPage, 1);
  SetupWindowController controller(makeModel(), [] {});
  QWidget* window = open(controller);
  EXPECT_TRUE(illustration(window).endsWith(QStringLiteral("setup-microphone.svg")));
  EXPECT_EQ(find(window, "setupGrant")->text(), QStringLiteral("Allowed"));
  EXPECT_FALSE(find(window, "setupGrant")->isEnabled());
  EXPECT_TRUE(find(window, "setupContinue")->isEnabled());
}

TEST_F(SetupPages, TheStartAtLoginChoiceReachesTheFinishAndTheWindowFitsTheScreen) {
  defaults.setInteger(kCompletedPage, 2);
  SetupWindowController controller(makeModel(), [] {});
  QWidget* window = open(controller);
  const QSize available = window->screen()->availableGeometry().size();
  EXPECT_LE(window->width(), available.width());
  EXPECT_LE(window->height(), available.height());
  // The box writes through to the model, which finish() goes by, so unchecking it must leave the
  // login item without a single call.
  find<QCheckBox>(window, "setupStartAtLogin")->setChecked(false);
  test::nextTurn();
  EXPECT_FALSE(controller.viewModel().startAtLogin());
  QTest::mouseClick(find(window, "setupFinish"), Qt::LeftButton);
  EXPECT_TRUE(loginItems.calls.isEmpty());
  EXPECT_TRUE(defaults.boolValue(kIsCompleted));
}

}  // namespace
}  // namespace sorvane
