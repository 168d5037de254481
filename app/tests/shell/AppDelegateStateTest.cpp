// refreshState's fan-out, the tray icon per state, the arming of idle capture and the voice bar's anchor.
#include "ShellTestFixture.h"

#include "src/ui/settings/SettingsWindowController.h"

#include <QSignalSpy>

namespace sorvane {
namespace {

using Kind = AppState::Kind;

// One state to set, followed by what the tray item and the settings window's picker must show for
// it.
struct StateRow {
  AppState state;
  StatusImage image;
  QString icon;
  QString toolTip;
  bool pickerDisabled;
};

class RefreshStateTest : public ShellTest, public ::testing::WithParamInterface<StateRow> {};

// The settings window is shown before the state changes, so the change has to reach a window that
// is already open. The checks follow setState() without any wait, so the fan-out must be finished
// by the time it returns.
TEST_P(RefreshStateTest, PushesTheStateToEveryObserver) {
  const StateRow& row = GetParam();
  launch();
  access().showSettingsWindow();
  access().setState(row.state);

  StatusItem* item = delegate().statusItem();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->image(), row.image);
  EXPECT_EQ(item->iconName(), row.icon);
  EXPECT_EQ(item->toolTip(), row.toolTip);
  EXPECT_EQ(item->isAnimating(), row.image == StatusImage::loading);
  // What the desktop's tray shows.
  ASSERT_NE(services.tray, nullptr);
  EXPECT_EQ(services.tray->icon, row.icon);
  EXPECT_EQ(services.tray->toolTip, row.toolTip);
  EXPECT_TRUE(services.tray->visible);
  EXPECT_EQ(services.tray->menu, item->menu());
  EXPECT_EQ(delegate().floatingWindow().barState().appState(), row.state);
  EXPECT_EQ(services.keys->currentAppState, row.state);
  EXPECT_EQ(delegate().settingsWindow()->state().isPickerDisabled(), row.pickerDisabled);
}

// The picker is disabled while loading, recording in either mode and recognizing; idle and failed
// leave it usable. Two different errors are listed to show that both end in the same icon and
// tooltip.
INSTANTIATE_TEST_SUITE_P(
    States, RefreshStateTest,
    ::testing::Values(
        StateRow{AppState::of(Kind::loading), StatusImage::loading, ":/icons/loading-0.svg", "Loading", true},
        StateRow{AppState::of(Kind::idle), StatusImage::idle, ":/icons/idle.svg", "Speech Input", false},
        StateRow{AppState::of(Kind::recording), StatusImage::recording, ":/icons/recording.svg", "Speech Input",
                 true},
        StateRow{AppState::of(Kind::handsFreeRecording), StatusImage::handsFreeRecording, ":/icons/handsfree.svg",
                 "Speech Input", true},
        StateRow{AppState::of(Kind::recognizing), StatusImage::recognizing, ":/icons/recognizing.svg",
                 "Speech Input", true},
        StateRow{AppState::failed(DictationAppError::modelLoadFailed("x")), StatusImage::error,
                 ":/icons/error.svg", "Speech Input", false},
        StateRow{AppState::failed(DictationAppError::microphoneAccessDenied()), StatusImage::error,
                 ":/icons/error.svg", "Speech Input", false}));

TEST_F(ShellTest, LoadingCyclesOneFrameAtATimeAndStopsAtTheNextState) {
  StatusItem item;
  // Attached before setImage() so that the first frame is counted too. Waiting for 1 +
  // kLoadingFrames signals covers a full cycle and one step more: frames 0, 1, 2 and then 0 again,
  // which proves the wrap-around.
  QSignalSpy shown(&item, &StatusItem::iconChanged);
  item.setImage(StatusImage::loading);
  while (shown.size() < 1 + StatusItem::kLoadingFrames) ASSERT_TRUE(shown.wait(5000));
  QStringList frames;
  for (const QList<QVariant>& args : shown) frames << args.at(0).toString();
  EXPECT_EQ(frames, (QStringList{":/icons/loading-0.svg", ":/icons/loading-1.svg", ":/icons/loading-2.svg",
                                 ":/icons/loading-0.svg"}));
  item.setImage(StatusImage::idle);
  EXPECT_FALSE(item.isAnimating());
  EXPECT_EQ(item.iconName(), ":/icons/idle.svg");
}

TEST_F(ShellTest, EveryStatusIconIsAnSvgThatRenders) {
  for (StatusImage image : {StatusImage::loading, StatusImage::idle, StatusImage::recording,
                            StatusImage::handsFreeRecording, StatusImage::recognizing, StatusImage::error}) {
    // QIcon raises no error for a missing or unreadable file. The failure shows up only as a null
    // pixmap, so the test asks for a rendering at 22 by 22.
    const QIcon icon(StatusItem::iconFile(image));
    EXPECT_FALSE(icon.pixmap(22, 22).isNull()) << StatusItem::iconFile(image).toStdString();
  }
}

// The fields from state to editingWakeWord are inputs; standby and listening are the expected
// results, kept apart because their conditions differ.
struct ArmingRow {
  const char* name;
  Kind state;
  bool flowCompleted;
  bool preRoll;
  bool microphoneAuthorized;
  bool wakeWord;
  bool editingWakeWord;
  bool standby;
  bool listening;
};

class IdleCaptureArmingTest : public ShellTest, public ::testing::WithParamInterface<ArmingRow> {};

TEST_P(IdleCaptureArmingTest, ArmsOnlyWhenIdleAfterTheStartupFlow) {
  const ArmingRow& row = GetParam();
  // The two settings are stored before the launch so that the delegate starts with them. The other
  // inputs are overridden on the running delegate, with the state last, so the results read right
  // after it reflect the complete row.
  defaults.setBool(QStringLiteral("settings.preRollEnabled"), row.preRoll);
  defaults.setBool(QStringLiteral("settings.wakeWordEnabled"), row.wakeWord);
  launch();
  services.microphone->authorized = row.microphoneAuthorized;
  access().setStartupFlowCompleted(row.flowCompleted);
  access().setEditingWakeWord(row.editingWakeWord);
  access().setState(AppState::of(row.state));
  EXPECT_EQ(services.voice->preRollStandby, row.standby);
  EXPECT_EQ(services.voice->wakeWordDesired(), row.listening);
}

// Each row between the first and the last changes a single input of idleBoth. Two of them separate
// the results: without microphone access the standby is off but the wake word is still desired,
// and while the wake word is being edited it is the other way round. The first column becomes the
// test's name.
INSTANTIATE_TEST_SUITE_P(
    Rows, IdleCaptureArmingTest,
    ::testing::Values(ArmingRow{"idleBoth", Kind::idle, true, true, true, true, false, true, true},
                      ArmingRow{"beforeFlowEnds", Kind::idle, false, true, true, true, false, false, false},
                      ArmingRow{"recording", Kind::recording, true, true, true, true, false, false, false},
                      ArmingRow{"loading", Kind::loading, true, true, true, true, false, false, false},
                      ArmingRow{"recognizing", Kind::recognizing, true, true, true, true, false, false, false},
                      ArmingRow{"noMicrophone", Kind::idle, true, true, false, true, false, false, true},
                      ArmingRow{"editingWakeWord", Kind::idle, true, true, true, true, true, true, false},
                      ArmingRow{"settingsOff", Kind::idle, true, false, true, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ShellTest, AnchorIsTheBarSizeCentredOnThePanelAndOnItsBottomEdge) {
  EXPECT_FALSE(delegate().floatingWindow().barFrame().has_value());  // no panel yet
  launch();
  QWidget* panel = delegate().voiceBarWindow();
  ASSERT_NE(panel, nullptr);
  VoiceBarState& bar = delegate().floatingWindow().barState();
  access().setState(AppState::of(AppState::Kind::idle));
  bar.setShowBalloon(false);
  panel->setGeometry(100, 200, 300, 40);
  // The expected rectangles come from the real frame, in case the window system moves or decorates
  // the panel. With the geometry unchanged, middle is 250 and bottom is 240, so the compact bar is
  // 56x10 at (222, 230) and the notice bar 240x32 at (130, 208). The sum y + height is used
  // because QRect::bottom() is one less.
  const QRect frame = panel->frameGeometry();
  const int middle = frame.x() + frame.width() / 2;
  const int bottom = frame.y() + frame.height();

  ASSERT_TRUE(bar.isCompact()) << "idle, the pointer away, nothing to show";
  EXPECT_EQ(delegate().floatingWindow().barFrame(), QRect(middle - 28, bottom - 10, 56, 10));
  bar.setNoticeMessage(QStringLiteral("A notice"));
  EXPECT_EQ(delegate().floatingWindow().barFrame(), QRect(middle - 120, bottom - 32, 240, 32));
}

TEST_F(ShellTest, ANoticeGoesAfterTenSecondsOrAtTheNextClick) {
  using namespace std::chrono_literals;
  launch();
  VoiceBarState& bar = delegate().floatingWindow().barState();
  access().showNotice(QStringLiteral("First"));
  scheduler.advance(6s);
  access().showNotice(QStringLiteral("Second"));
  EXPECT_EQ(services.clickMonitorsMade, 1) << "one monitor for both notices";
  // Now 12 s after the first notice, whose own 10 s would be over, but only 6 s after the second.
  // The 4 s below complete the second one's 10 s.
  scheduler.advance(6s);
  EXPECT_EQ(bar.noticeMessage(), QStringLiteral("Second")) << "the second notice restarted the 10 s";
  scheduler.advance(4s);
  EXPECT_FALSE(bar.noticeMessage().has_value());

  access().showNotice(QStringLiteral("Third"));
  // The count rises again because the earlier monitor ended with the expired notice; a new notice
  // needs a new one.
  EXPECT_EQ(services.clickMonitorsMade, 2);
  services.click();
  settle();
  EXPECT_FALSE(bar.noticeMessage().has_value());
  services.click();  // the monitor went with the notice
  settle();
  // Runs past the moment when the third notice would have timed out by itself: after the click has
  // removed it, the bar must stay empty.
  scheduler.advance(10s);
  EXPECT_FALSE(bar.noticeMessage().has_value());
}

struct PreviewEngineRow {
  const char* name;
  const char* engineType;  // nullptr: no stored engine (counts as the online one)
  bool hasUserHash;
  bool available;
};

class LivePreviewFlagsTest : public ShellTest, public ::testing::WithParamInterface<PreviewEngineRow> {};

// The preview is offered only for the online engine with this device's user hash; the bar's button toggles it.
TEST_P(LivePreviewFlagsTest, ReachTheVoiceBar) {
  const PreviewEngineRow& row = GetParam();
  if (row.engineType) defaults.setString(QStringLiteral("settings.engineType"), QString::fromLatin1(row.engineType));
  if (row.hasUserHash) services.userHash = QStringLiteral("hash");
  launch();
  VoiceBarState& bar = delegate().floatingWindow().barState();
  EXPECT_EQ(access().livePreview().isEnabled(), row.available);
  EXPECT_EQ(bar.isLivePreviewAvailable(), row.available);
  // Active does not depend on available: it is expected to be true even in the rows where the
  // preview is not offered, and the toggle works there too. The first toggle dismisses the preview
  // for the session, the second takes that back.
  EXPECT_TRUE(bar.isLivePreviewActive());
  access().toggleLivePreview();
  EXPECT_TRUE(access().livePreview().isDismissedForSession());
  EXPECT_FALSE(bar.isLivePreviewActive());
  access().toggleLivePreview();
  EXPECT_TRUE(bar.isLivePreviewActive());
}

// "Local" has the hash but the wrong engine, and "OnlineWithoutHash" the right engine but no hash,
// so each condition is shown to be needed by itself.
INSTANTIATE_TEST_SUITE_P(
    Engines, LivePreviewFlagsTest,
    ::testing::Values(PreviewEngineRow{"Local", "parlet", true, false},
                      PreviewEngineRow{"OnlineWithHash", "speechmatics", true, true},
                      PreviewEngineRow{"OnlineWithoutHash", "speechmatics", false, false},
                      PreviewEngineRow{"NoEngineStoredWithHash", nullptr, true, true}),
    [](const ::testing::TestParamInfo<PreviewEngineRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvane
