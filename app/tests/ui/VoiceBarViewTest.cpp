// The voice bar view per state (record button, centre, pulses, icon buttons), the compact pill that hides and
// disables the row, hover reports, and the view's pictures.
#include "src/ui/panels/BalloonView.h"
#include "src/ui/panels/DecorBarsView.h"
#include "src/ui/panels/PillIconButton.h"
#include "src/ui/panels/RecordToggleButton.h"
#include "src/ui/panels/VoiceAnalyzerView.h"
#include "src/ui/panels/VoiceBarView.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "Screenshot.h"
#include "SteppedAnimations.h"

#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using Kind = AppState::Kind;

// Qt's pointer away from the views (a view shown under it would count as hovered).
void pointerAway() { QCursor::setPos(1300, 100); }

// What fills the middle of the bar. The test derives from it which one of the status label, the
// analyzer and the decor bars is visible. stillBars and blueBars are the same widget, told apart
// by isRecognizing and isPulsing.
enum class Centre { text, analyzer, stillBars, blueBars };

// kind and preparing are the input, the rest is what the view must show. The texts are UTF-8 and
// must go through QString::fromUtf8, because some hold an ellipsis character.
struct ViewRow {
  const char* name;
  Kind kind;
  bool preparing;
  bool recordShown;
  bool recordEnabled;
  const char* tooltip;
  Centre centre;
  const char* text;  // for Centre::text
  bool recordPulses;
};

// Motion is left at the constructor's default, which lets the record button and the blue bars
// pulse. The constructor moves the pointer away before a test creates its view, so no stray hover
// changes the state.
class BarPerState : public ::testing::TestWithParam<ViewRow> {
 protected:
  BarPerState() { pointerAway(); }
  platform::ManualScheduler scheduler;
  VoiceBarState state{scheduler, true};
};

TEST_P(BarPerState, ShowsWhatTheStateHolds) {
  const ViewRow& row = GetParam();
  // The view is built first and the state changed afterwards, so the rows also prove that the view
  // follows later changes.
  VoiceBarView view(state, scheduler);
  // The error state carries an error value, so it is made with failed() instead of of().
  state.setAppState(row.kind == Kind::error ? AppState::failed(DictationAppError::microphoneAccessDenied()) : AppState::of(row.kind));
  state.setPreparingMicrophone(row.preparing);
  // Without this the idle row would turn into the compact pill and its record button and bars
  // would be hidden.
  state.setPointerOver(true);  // not the pill
  view.show();
  EXPECT_EQ(view.recordButton()->isVisible(), row.recordShown);
  EXPECT_EQ(view.recordButton()->isEnabled(), row.recordEnabled);
  EXPECT_EQ(view.recordButton()->toolTip(), QString::fromUtf8(row.tooltip));
  EXPECT_EQ(view.recordButton()->isPulsing(), row.recordPulses);
  // The position is checked in the loading rows too, where the button is hidden. It keeps its
  // place there, so the layout does not shift when loading ends.
  EXPECT_EQ(view.recordButton()->pos(), QPoint(12, 3)) << "the slot stays reserved";
  EXPECT_EQ(view.statusLabel()->isVisible(), row.centre == Centre::text);
  if (row.centre == Centre::text) {
    EXPECT_EQ(view.statusText(), QString::fromUtf8(row.text));
  }
  EXPECT_EQ(view.analyzer()->isVisible(), row.centre == Centre::analyzer);
  EXPECT_EQ(view.analyzer()->isAnimating(), row.centre == Centre::analyzer);
  const bool bars = row.centre == Centre::stillBars || row.centre == Centre::blueBars;
  EXPECT_EQ(view.decorBars()->isVisible(), bars);
  // For the other centres the bars are hidden, so their colour and pulse are left unchecked.
  if (bars) {
    EXPECT_EQ(view.decorBars()->isRecognizing(), row.centre == Centre::blueBars);
    EXPECT_EQ(view.decorBars()->isPulsing(), row.centre == Centre::blueBars);
  }

  // Changed while the view is on screen and checked with no event loop turn between, so the view
  // has to stop its pulses within the setter call. The analyzer is exempt because it shows the
  // input level and is not decoration.
  state.setAllowsDecorativeMotion(false);
  EXPECT_FALSE(view.recordButton()->isPulsing());
  EXPECT_FALSE(view.decorBars()->isPulsing());
  EXPECT_EQ(view.analyzer()->isAnimating(), row.centre == Centre::analyzer) << "the level animation keeps running";
}

// Two rows fix the priority of the centre texts: preparing replaces the analyzer during a
// recording, but loading wins over preparing. The record button goes on pulsing while the
// microphone is prepared, since its pulse follows the recording and not the centre.
INSTANTIATE_TEST_SUITE_P(
    Rows, BarPerState,
    ::testing::Values(
        ViewRow{"Loading", Kind::loading, false, false, false, "Start recording", Centre::text, "Loading…", false},
        ViewRow{"Idle", Kind::idle, false, true, true, "Start recording", Centre::stillBars, "", false},
        ViewRow{"Recording", Kind::recording, false, true, true, "Stop and transcribe", Centre::analyzer, "", true},
        ViewRow{"HandsFree", Kind::handsFreeRecording, false, true, true, "Stop and transcribe", Centre::analyzer, "",
                true},
        ViewRow{"PreparingWhileRecording", Kind::recording, true, true, true, "Stop and transcribe", Centre::text,
                "Preparing microphone…", true},
        ViewRow{"LoadingWinsOverPreparing", Kind::loading, true, false, false, "Start recording", Centre::text,
                "Loading…", false},
        ViewRow{"Recognizing", Kind::recognizing, false, true, false, "Start recording", Centre::blueBars, "", false},
        ViewRow{"Error", Kind::error, false, true, false, "Start recording", Centre::stillBars, "", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Motion is off here, so size changes and fades land at once and a test can read geometry without
// stepping animations. Tests about the motion itself switch it on.
class BarView : public ::testing::Test {
 protected:
  BarView() { pointerAway(); }
  platform::ManualScheduler scheduler;
  VoiceBarState state{scheduler, true, /*allowsDecorativeMotion=*/false};
};

TEST_F(BarView, IconButtonsInOrderWithLivePreviewOnlyWhenAvailable) {
  VoiceBarView view(state, scheduler);
  // Recording is never compact, so the row is laid out in full without a hover.
  state.setAppState(AppState::of(Kind::recording));
  view.show();
  EXPECT_FALSE(view.livePreviewButton()->isVisible());
  const int firstWithoutPreview = view.microphoneButton()->x();
  state.setLivePreviewAvailable(true);
  state.setLivePreviewActive(true);
  state.setHistoryPanelOpen(true);
  EXPECT_TRUE(view.livePreviewButton()->isVisible());
  // The row grows to the left: the new button starts 26 points before the place where the
  // microphone button, until then the first one, used to start.
  EXPECT_EQ(view.livePreviewButton()->x(), firstWithoutPreview - 26);
  EXPECT_LT(view.livePreviewButton()->x(), view.microphoneButton()->x());
  EXPECT_LT(view.microphoneButton()->x(), view.historyButton()->x());
  EXPECT_LT(view.historyButton()->x(), view.settingsButton()->x());
  EXPECT_TRUE(view.livePreviewButton()->isActive());
  EXPECT_TRUE(view.historyButton()->isActive());
  EXPECT_FALSE(view.microphoneButton()->isActive());
  EXPECT_EQ(view.settingsButton()->toolTip(), "Settings");
  EXPECT_EQ(view.microphoneButton()->toolTip(), "Select microphone");
  EXPECT_EQ(view.historyButton()->toolTip(), "Show history");
  EXPECT_EQ(view.livePreviewButton()->toolTip(), "Live preview");
  EXPECT_EQ(view.settingsButton()->cursor().shape(), Qt::PointingHandCursor) << "a per-widget cursor";
}

TEST_F(BarView, ThePillHidesTheRowAndHoverExpandsIt) {
  VoiceBarView view(state, scheduler);
  state.setAppState(AppState::of(Kind::idle));
  view.show();
  // The pill is centred on the bottom edge of the 240 x 32 view: x = (240 - 56) / 2 = 92 and y =
  // 32 - 10 = 22.
  EXPECT_EQ(view.barRect(), QRect(92, 22, 56, 10));
  EXPECT_FALSE(view.row()->isVisible());
  // The point lies inside the pill, which spans 92 to 148 across and 22 to 32 down. The event is
  // sent by hand because Qt's own pointer is parked elsewhere.
  QEnterEvent enter(QPointF(120, 26), QPointF(120, 26), QPointF(120, 26));
  QApplication::sendEvent(&view, &enter);
  EXPECT_TRUE(state.isPointerOver());
  EXPECT_TRUE(view.row()->isVisible());
  EXPECT_EQ(view.barRect(), QRect(0, 0, 240, 32));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&view, &leave);
  // The leave event only starts the state's 0.5 s wait. With motion off the row is gone as soon as
  // that wait ends.
  scheduler.advance(500ms);
  EXPECT_FALSE(view.row()->isVisible());
}

TEST_F(BarView, WithMotionTheSizeChangesOverATenthAndTheRowFades) {
  // Two clocks are at work: the scheduler drives the state's leave delay and step() drives the
  // animations. Advancing one does not move the other, so the fade can be stopped half-way.
  test::SteppedAnimations animations;
  state.setAllowsDecorativeMotion(true);
  state.setAppState(AppState::of(Kind::idle));
  // The view starts at full size, so the shrink below is its first size change and begins from a
  // known rectangle.
  state.setPointerOver(true);
  VoiceBarView view(state, scheduler);
  view.show();
  ASSERT_EQ(view.barRect(), QRect(0, 0, 240, 32));

  state.setPointerOver(false);
  scheduler.advance(500ms);  // compact now
  EXPECT_FALSE(view.row()->isEnabled()) << "no clicks while compact, also during the fade";
  animations.step(50ms);
  const QRect halfway = view.barRect();
  // Only the bounds are checked half-way, so the test holds for different easing curves. The
  // bottom edge is exact, because the bar shrinks toward it.
  EXPECT_LT(halfway.width(), 240);
  EXPECT_GT(halfway.width(), 56);
  EXPECT_EQ(halfway.bottom(), 31) << "the bottom edge stays";
  EXPECT_TRUE(view.row()->isVisible()) << "still fading";
  // 50 + 80 = 130 ms, past the tenth of a second. Only now is the row really hidden and not just
  // disabled.
  animations.step(80ms);
  EXPECT_EQ(view.barRect(), QRect(92, 22, 56, 10));
  EXPECT_FALSE(view.row()->isVisible());

  // On the way back the row is visible and takes clicks at once, while the rectangle still needs
  // its animation to reach full size.
  state.setPointerOver(true);
  EXPECT_TRUE(view.row()->isVisible());
  EXPECT_TRUE(view.row()->isEnabled());
  animations.step(150ms);
  EXPECT_EQ(view.barRect(), QRect(0, 0, 240, 32));

  // The same leave once more without motion: no step() is needed after the wait.
  state.setAllowsDecorativeMotion(false);
  state.setPointerOver(false);
  scheduler.advance(500ms);
  EXPECT_EQ(view.barRect(), QRect(92, 22, 56, 10)) << "without motion: at once";
  EXPECT_FALSE(view.row()->isVisible());
}

TEST_F(BarView, RecordButtonTakesClicksOnlyInsideItsCircle) {
  VoiceBarView view(state, scheduler);
  state.setAppState(AppState::of(Kind::idle));
  state.setPointerOver(true);
  int clicks = 0;
  view.onToggleRecording = [&] { ++clicks; };
  view.show();
  // From (1, 1) to the centre (12, 12) is about 15.6 points, more than the 12-point radius of the
  // largest circle that fits the frame.
  QTest::mouseClick(view.recordButton(), Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
  EXPECT_EQ(clicks, 0) << "a corner of the 24-point frame";
  QTest::mouseClick(view.recordButton(), Qt::LeftButton, Qt::NoModifier, QPoint(12, 12));
  EXPECT_EQ(clicks, 1);
}

// --- pictures ---

struct PictureRow {
  // Goes into the picture's name unchanged and, with its hyphens replaced, into the test's name.
  // Renaming a row therefore also needs a renamed picture.
  const char* name;
  // It gets the clock as well, because the compact row has to let the leave delay run out.
  std::function<void(VoiceBarState&, platform::ManualScheduler&)> set;
};

class BarPictures : public ::testing::TestWithParam<PictureRow> {};

// The fonts are pinned first, and a failure there ends the test, since text drawn in other fonts
// could not match. Motion is off so that the picture does not depend on the moment it is taken.
TEST_P(BarPictures, MatchTheReviewedOnes) {
  ASSERT_EQ(test::pinFonts(), "");
  pointerAway();
  test::SteppedAnimations animations;
  platform::ManualScheduler scheduler;
  VoiceBarState state(scheduler, true, /*allowsDecorativeMotion=*/false);
  // Set before the row's own changes, so that the idle rows show the full bar. The compact row
  // takes it back.
  state.setPointerOver(true);
  GetParam().set(state, scheduler);
  // Built only after the row has run, so the view starts out in the final state and there is no
  // transition to catch.
  VoiceBarView view(state, scheduler);
  view.show();
  EXPECT_EQ(test::checkScreenshot(view, QStringLiteral("voice-bar-%1").arg(QLatin1String(GetParam().name))), "");
}

void as(VoiceBarState& s, Kind kind) { s.setAppState(kind == Kind::error ? AppState::failed(DictationAppError::microphoneAccessDenied()) : AppState::of(kind)); }

INSTANTIATE_TEST_SUITE_P(
    Rows, BarPictures,
    ::testing::Values(PictureRow{"loading", [](VoiceBarState&, platform::ManualScheduler&) {}},
                      PictureRow{"idle", [](VoiceBarState& s, platform::ManualScheduler&) { as(s, Kind::idle); }},
                      PictureRow{"idle-live-preview",
                                 [](VoiceBarState& s, platform::ManualScheduler&) {
                                   as(s, Kind::idle);
                                   s.setLivePreviewAvailable(true);
                                   s.setLivePreviewActive(true);
                                   s.setHistoryPanelOpen(true);
                                 }},
                      PictureRow{"recording",
                                 [](VoiceBarState& s, platform::ManualScheduler&) {
                                   as(s, Kind::recording);
                                   // The analyzer animates even without decorative motion. A zero
                                   // level and a clock that stands still keep its picture the same
                                   // on each run.
                                   s.analyzerLevel().amplitude = 0;
                                 }},
                      PictureRow{"preparing",
                                 [](VoiceBarState& s, platform::ManualScheduler&) {
                                   as(s, Kind::recording);
                                   s.setPreparingMicrophone(true);
                                 }},
                      PictureRow{"recognizing", [](VoiceBarState& s, platform::ManualScheduler&) { as(s, Kind::recognizing); }},
                      PictureRow{"error", [](VoiceBarState& s, platform::ManualScheduler&) { as(s, Kind::error); }},
                      PictureRow{"compact",
                                 [](VoiceBarState& s, platform::ManualScheduler& clock) {
                                   as(s, Kind::idle);
                                   // Undoes the hover set by the test body. The state stays
                                   // expanded for 0.5 s after a leave, so the clock must pass that
                                   // before the view is built.
                                   s.setPointerOver(false);
                                   clock.advance(500ms);
                                 }}),
    [](const auto& info) {
      std::string name = info.param.name;
      // GoogleTest does not accept hyphens in test names, so idle-live-preview becomes
      // idle_live_preview. The picture keeps the hyphens.
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

// Decorative motion is off, yet the hover fade still takes its 0.12 s, so the animations have to
// be stepped before the picture is taken.
TEST(BarPictures, HoveredRecordButtonAndIcon) {
  ASSERT_EQ(test::pinFonts(), "");
  pointerAway();
  test::SteppedAnimations animations;
  platform::ManualScheduler scheduler;
  VoiceBarState state(scheduler, true, false);
  state.setAppState(AppState::of(Kind::idle));
  state.setPointerOver(true);
  VoiceBarView view(state, scheduler);
  view.show();
  for (QWidget* button : {static_cast<QWidget*>(view.recordButton()), static_cast<QWidget*>(view.historyButton())}) {
    // Each button gets its own enter event, since one real pointer could not be over both at once.
    QEnterEvent enter(QPointF(12, 12), QPointF(12, 12), QPointF(12, 12));
    QApplication::sendEvent(button, &enter);
  }
  EXPECT_TRUE(view.recordButton()->isHovering());
  animations.step(60ms);
  EXPECT_GT(view.recordButton()->hover(), 0.3) << "about half-way through the 0.12 s";
  EXPECT_LT(view.recordButton()->hover(), 0.8) << "about half-way through the 0.12 s";
  // The two steps add up to the full 120 ms, so the value must have arrived at exactly 1.
  animations.step(60ms);
  EXPECT_EQ(view.recordButton()->hover(), 1.0);
  EXPECT_EQ(test::checkScreenshot(view, QStringLiteral("voice-bar-hover")), "");
}

// One view serves three pictures. The hint request stays set throughout, so the second and third
// also show that a notice takes the hint's place.
TEST(BalloonPictures, NoticeKeyHintAndALongNotice) {
  ASSERT_EQ(test::pinFonts(), "");
  platform::ManualScheduler scheduler;
  platform::MemoryUserDefaults defaults;
  // Nothing is stored in the defaults, so the hint is drawn for the default key binding.
  AppSettings settings(defaults);
  VoiceBarState state(scheduler, true, false);
  state.setAppState(AppState::of(Kind::idle));
  state.setShowBalloon(true);
  BalloonView view(state, settings);
  view.resize(380, 100);
  EXPECT_EQ(test::checkScreenshot(view, QStringLiteral("balloon-key-hint")), "");
  state.setNoticeMessage(QStringLiteral("Dictation was stopped because there was silence for a while."));
  EXPECT_EQ(test::checkScreenshot(view, QStringLiteral("balloon-notice")), "");
  state.setNoticeMessage(QStringLiteral("Online recognition failed: ") + QStringLiteral("the relay closed the stream ").repeated(8));
  EXPECT_EQ(test::checkScreenshot(view, QStringLiteral("balloon-long-notice")), "");
}

// Eight frames of the level animation 0.1 s apart under a steady full-scale input, side by side on a dark strip.
class AnalyzerFilmstrip : public QWidget {
 public:
  // Eight frames of 70 points each, 560 in all, at the height of one analyzer.
  AnalyzerFilmstrip() { resize(8 * 70, 22); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(16, 19, 21));
    // The clock is local to the paint, so a second paint of the strip starts over and gives the
    // same picture. Within one paint the same clock passes through the eight frames in time order,
    // which lets the level build up from frame to frame.
    AnalyzerClock clock;
    const auto start = platform::Scheduler::TimePoint{} + std::chrono::hours(1);
    for (int frame = 0; frame < 8; ++frame) {
      painter.save();
      // drawFrame is given only a size, so the painter is moved to the frame's place. Without the
      // save and restore around it the offsets would add up: frame 2 would start at 210 instead of
      // 140.
      painter.translate(frame * 70, 0);
      VoiceAnalyzerView::drawFrame(painter, QSizeF(70, 22), clock, start + frame * 100ms, 1.0f);
      painter.restore();
    }
  }
};

TEST(BarPictures, AnalyzerFilmstrip) {
  AnalyzerFilmstrip strip;
  EXPECT_EQ(test::checkScreenshot(strip, QStringLiteral("voice-analyzer-filmstrip")), "");
}

}  // namespace
}  // namespace sorvane
