// The tutorial's slideshow on a manual clock: the two frame lists and their pictures, the next figure every 1.8 s,
// the wrap to the first, a fresh start at the first figure each time it is shown, and no step while hidden.
#include "src/ui/setup/TutorialSlideshow.h"

#include "platform/fake/ManualScheduler.h"

#include "UiFixture.h"

#include <QPixmap>
#include <QTest>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using Frame = TutorialSlideshow::Frame;

// The slideshow runs on a ManualScheduler, so the tests decide when a figure changes and read the
// index, caption and picture straight afterwards. The first test pins the frame lists that feed it
// and loads every picture by name. The second shows a slideshow in a real window and follows its
// timer through stepping, wrapping, hiding and showing again. A slideshow has to exist before the
// pictures can be loaded, because creating one registers them.
TEST(TutorialSlideshow, FrameListsInOrderWithTheirPictures) {
  const QList<Frame> edit = TutorialSlideshow::editModeFrames();
  EXPECT_EQ(edit, (QList<Frame>{{"tutorial-edit-mode-1", "1. Text you have typed"},
                                {"tutorial-edit-mode-2", "2. Select what you want to edit"},
                                {"tutorial-edit-mode-3", "3. Say “make this a bullet list”"},
                                {"tutorial-edit-mode-4", "4. It became a bullet list"}}));
  const QList<Frame> replace = TutorialSlideshow::replaceFrames();
  EXPECT_EQ(replace, (QList<Frame>{{"tutorial-replace-1", "1. Say “メールの定型文”"},
                                   {"tutorial-replace-2", "2. The phrase becomes the boilerplate"},
                                   {"tutorial-replace-3", "3. The boilerplate went in"}}));
  platform::ManualScheduler scheduler;
  TutorialSlideshow registers(edit, 1800ms, scheduler);  // the resources are registered by the first slideshow
  for (const Frame& frame : edit + replace) {
    const QPixmap picture(TutorialSlideshow::imagePath(frame.name));
    EXPECT_FALSE(picture.isNull()) << frame.name.toStdString();
    // The pictures have to be at least as wide as they are high, which suits the wide box they are
    // shown in.
    EXPECT_GE(picture.width(), picture.height()) << frame.name.toStdString();
  }
}

TEST(TutorialSlideshow, StepsEveryIntervalWrapsAndStartsAgainWhenShownAgain) {
  platform::ManualScheduler scheduler;
  QWidget window;
  // The window owns the slideshow, and the scheduler is declared before the window, so it is still
  // there when the slideshow is destroyed with it.
  auto* show = new TutorialSlideshow(TutorialSlideshow::editModeFrames(), TutorialSlideshow::kInterval, scheduler,
                                     &window);
  show->resize(560, 300);
  window.resize(560, 300);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  const auto caption = [&] { return show->captionLabel()->text(); };
  EXPECT_EQ(show->index(), 0);
  EXPECT_EQ(caption(), "1. Text you have typed");
  // The picture carries the caption as its accessible name, so a screen reader can describe a
  // figure that has no text of its own. It has to change with every step.
  EXPECT_EQ(show->imageLabel()->accessibleName(), caption());
  const QPixmap first = show->imageLabel()->pixmap();
  ASSERT_FALSE(first.isNull());
  // The picture is limited in both directions, so it fits the box and does not push the layout
  // wider.
  EXPECT_LE(first.height(), TutorialSlideshow::kImageHeight);
  EXPECT_LE(first.width(), show->width());

  // The step comes exactly at the interval: nothing at 1799 ms, and one more millisecond moves to
  // the second figure.
  scheduler.advance(1799ms);
  EXPECT_EQ(show->index(), 0);
  scheduler.advance(1ms);
  EXPECT_EQ(show->index(), 1);
  EXPECT_EQ(caption(), "2. Select what you want to edit");
  EXPECT_EQ(show->imageLabel()->accessibleName(), caption());
  // Two intervals passed in one advance count as two steps, from index 1 to 3, the last of four
  // figures. The next interval leads back to 0.
  scheduler.advance(1800ms * 2);
  EXPECT_EQ(show->index(), 3);
  scheduler.advance(1800ms);
  EXPECT_EQ(show->index(), 0) << "wraps";

  scheduler.advance(1800ms);
  EXPECT_EQ(show->index(), 1);
  show->hide();
  // Hiding cancels the timer instead of letting it run and ignoring it, so nothing stays in the
  // scheduler.
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  scheduler.advance(10s);
  EXPECT_EQ(show->index(), 1) << "no step while hidden";
  show->show();
  EXPECT_EQ(show->index(), 0) << "shown again: the first figure";
  // A full interval passes before the next figure, so time spent before or during the hiding does
  // not shorten the first one.
  scheduler.advance(1800ms);
  EXPECT_EQ(show->index(), 1);

  // The window going away ends the timer too.
  window.hide();
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

}  // namespace
}  // namespace sorvane
