// The tutorial window offscreen: its height by the screen, a fixed size, the footer and header of every page, the
// main button and Return waiting for practice text, the practice pages following the model (status line, key cap,
// try checks, the sample registration), and the selection reader seeing the edit-try box's selection only on that
// step and nothing once the window has closed.
#include "src/ui/setup/TutorialWindowController.h"

#include "src/delivery/SelectionReader.h"
#include "src/ui/setup/TutorialView.h"

#include "platform/fake/FakeAccessibilityBus.h"
#include "platform/fake/FakePermissionProbe.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "UiFixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using Step = TutorialStep;

TEST(TutorialWindowHeight, ScreenHeightLess80WithinLimits) {
  const std::pair<std::optional<int>, int> cases[] = {
      {1000, 620}, {700, 620}, {500, 420}, {440, 360}, {400, 360}, {0, 360}, {std::nullopt, 620}};
  for (const auto& [available, height] : cases)
    EXPECT_EQ(TutorialWindowController::contentHeight(available), height) << available.value_or(-1);
}

class TutorialWindowTest : public ::testing::Test {
 protected:
  TutorialWindowTest() : bar(scheduler, true), controller(&bar, defaults, scheduler) {
    controller.buildWindow();
    window()->show();
    window()->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window()));
    test::settle();
  }
  ~TutorialWindowTest() override { delivery::SelectionReader::setSelectionOverride(nullptr); }

  QWidget* window() { return controller.window(); }
  TutorialView& view() { return *controller.view(); }
  TutorialModel& model() { return controller.model(); }
  // The shown label called `name` on the page, if any.
  QLabel* label(const char* name) {
    for (QLabel* l : view().page()->findChildren<QLabel*>(QString::fromLatin1(name)))
      if (l->isVisibleTo(view().page())) return l;
    return nullptr;
  }
  QString labelText(const char* name) { return label(name) ? label(name)->text() : QStringLiteral("(none)"); }
  // Which footer buttons are shown, as "B", "S" and the main button's title.
  QString footer() {
    QStringList shown;
    if (view().backButton()->isVisible()) shown << "Back";
    if (view().skipButton()->isVisible()) shown << "Skip";
    if (view().mainButton()->isVisible()) shown << view().mainButton()->text();
    return shown.join(u'|');
  }

  platform::MemoryUserDefaults defaults;
  platform::ManualScheduler scheduler;
  VoiceBarState bar;
  TutorialWindowController controller;
};

TEST_F(TutorialWindowTest, AFixedWindowOfTheScreensHeight) {
  const int available = QGuiApplication::primaryScreen()->availableGeometry().height();
  const QSize expected(640, TutorialWindowController::contentHeight(available));
  EXPECT_EQ(window()->size(), expected);
  EXPECT_EQ(window()->minimumSize(), expected);
  EXPECT_EQ(window()->maximumSize(), expected);
  EXPECT_EQ(window()->windowTitle(), "Getting Started");
  const Qt::WindowFlags flags = window()->windowFlags();
  EXPECT_FALSE(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
}

TEST_F(TutorialWindowTest, FooterAndHeaderOfEveryPage) {
  struct Row {
    Step step;
    const char* footer;
    const char* position;
    const char* title;
  };
  const Row rows[] = {
      {Step::welcome, "Next", "(none)", "Welcome to Sorvane"},
      {Step::pushToTalk, "Back|Skip|Next", "1 / 4", "Try push to talk"},
      {Step::handsFree, "Back|Skip|Next", "2 / 4", "Try hands-free"},
      {Step::editDemo, "Back|Skip|Next", "3 / 4", "Edit selected text by voice"},
      {Step::editTry, "Back|Skip|Next", "3 / 4", "Try editing the selection"},
      {Step::replaceDemo, "Back|Skip|Next", "4 / 4", "Insert boilerplate in one go"},
      {Step::replaceTry, "Back|Skip|Next", "4 / 4", "Try a replacement"},
      {Step::done, "Back|Start dictating", "(none)", "Setup complete"},
  };
  for (int i = 0; i < 8; ++i) {
    model().setIndex(i);
    test::nextTurn();
    ASSERT_EQ(model().step(), rows[i].step);
    EXPECT_EQ(footer(), rows[i].footer) << i;
    EXPECT_EQ(labelText("tutorialPagePosition"), rows[i].position) << i;
    EXPECT_EQ(labelText("tutorialPageTitle"), rows[i].title) << i;
  }
  model().setIndex(0);
  test::nextTurn();
  EXPECT_EQ(labelText("tutorialWelcomeBody"), "Try the main features and see how it works.");
  EXPECT_EQ(label("tutorialAppIcon"), nullptr) << "no application icon, no picture";
  QPixmap icon(64, 64);
  icon.fill(Qt::red);
  QApplication::setWindowIcon(QIcon(icon));
  model().setIndex(1);  // the welcome page is built again
  model().setIndex(0);
  test::nextTurn();
  QApplication::setWindowIcon(QIcon());
  ASSERT_NE(label("tutorialAppIcon"), nullptr);
  EXPECT_EQ(label("tutorialAppIcon")->size(), QSize(128, 128));

  // The short list: no page positions, its own welcome text, skip only on the two practice pages.
  TutorialModel shortList(false, nullptr, defaults);
  TutorialView shortView(shortList, QSize(640, 500), scheduler);
  shortView.show();
  const auto shortLabel = [&](const char* name) {
    auto* found = shortView.page()->findChild<QLabel*>(QString::fromLatin1(name));
    return found ? found->text() : QStringLiteral("(none)");
  };
  EXPECT_EQ(shortLabel("tutorialWelcomeBody"), "Let us get you set up in a few short steps.");
  const bool skip[] = {false, true, true, false};
  for (int i = 0; i < 4; ++i) {
    shortList.setIndex(i);
    test::nextTurn();
    EXPECT_EQ(shortView.skipButton()->isVisible(), skip[i]) << i;
    EXPECT_EQ(shortLabel("tutorialPagePosition"), "(none)") << i;
  }
}

TEST_F(TutorialWindowTest, PushToTalkPageWaitsForTextAndFollowsTheDictation) {
  QTest::keyClick(window(), Qt::Key_Return);
  ASSERT_EQ(model().step(), Step::pushToTalk) << "Return presses Next";
  test::nextTurn();
  EXPECT_EQ(labelText("tutorialInstruction"),
            "Speak while you hold [Right ⌃] down. When you let go, what you said is inserted into the text box.");
  EXPECT_EQ(labelText("tutorialKeyCap"), "Right ⌃");
  EXPECT_EQ(labelText("tutorialBoxLabel"), "Dictate into this box:");
  ASSERT_NE(view().practiceBox(), nullptr);
  EXPECT_EQ(view().practiceBox()->placeholderLabel()->text(), "Click here, then hold [Right ⌃] down and speak…");
  EXPECT_EQ(view().practiceBox()->height(), 96);
  EXPECT_EQ(window()->focusWidget(), view().practiceBox()->textView()) << "the box has the focus";
  EXPECT_FALSE(view().mainButton()->isEnabled());
  EXPECT_EQ(labelText("tutorialStatus"), "Waiting for input…");
  window()->setFocus();
  QTest::keyClick(window(), Qt::Key_Return);
  EXPECT_EQ(model().step(), Step::pushToTalk) << "Return does nothing while Next is disabled";

  bar.setAppState(AppState::of(AppState::Kind::recording));
  test::nextTurn();
  EXPECT_TRUE(label("tutorialKeyCap")->property("recording").toBool());
  EXPECT_EQ(labelText("tutorialStatus"), "Listening…");
  // The dictated text arrives as an edit of the focused box.
  QTest::keyClicks(view().practiceBox()->textView(), QStringLiteral("Hello"));
  bar.setAppState(AppState::of(AppState::Kind::idle));
  test::nextTurn();
  EXPECT_FALSE(label("tutorialKeyCap")->property("recording").toBool());
  EXPECT_EQ(model().pushToTalkText(), "Hello");
  EXPECT_TRUE(view().mainButton()->isEnabled());
  EXPECT_EQ(labelText("tutorialStatus"), "The text went in. Continue with “Next”.");
  window()->setFocus();
  QTest::keyClick(window(), Qt::Key_Return);
  EXPECT_EQ(model().step(), Step::handsFree);
  test::nextTurn();
  EXPECT_EQ(labelText("tutorialInstruction"),
            "Press [Right ⌃] twice in a row to start recording. When you have finished speaking, press it once to "
            "stop.");

  // Back: the box shows the text the model kept.
  view().backButton()->click();
  test::nextTurn();
  EXPECT_EQ(view().practiceBox()->textView()->toPlainText(), "Hello");
}

TEST_F(TutorialWindowTest, TryPagesCheckTheirBoxesAndRegisterTheSample) {
  model().setIndex(4);
  test::nextTurn();
  ASSERT_EQ(model().step(), Step::editTry);
  TutorialNSTextView* box = view().practiceBox()->textView();
  EXPECT_EQ(box->toPlainText(), "牛乳と卵とパン");
  EXPECT_EQ(view().practiceBox()->height(), 150);
  EXPECT_EQ(label("tutorialKeyCap"), nullptr);
  EXPECT_EQ(labelText("tutorialStatus"), "Waiting for input…");
  box->selectAll();
  box->insertPlainText(QStringLiteral("・牛乳\n・卵\n・パン"));
  test::nextTurn();
  EXPECT_TRUE(model().editTryDone());
  EXPECT_EQ(labelText("tutorialStatus"), "It became a bullet list. Continue with “Next”.");

  model().setIndex(6);
  test::nextTurn();
  EXPECT_EQ(label("tutorialStatus"), nullptr) << "no status line until the boilerplate went in";
  EXPECT_EQ(label("tutorialRegisterMessage"), nullptr);
  auto* registerButton = view().page()->findChild<QPushButton*>(QStringLiteral("tutorialRegisterSample"));
  ASSERT_NE(registerButton, nullptr);
  registerButton->click();
  test::nextTurn();
  EXPECT_EQ(labelText("tutorialRegisterMessage"),
            "Registered. Click the box below, then press the shortcut and say “メールの定型文”.");
  EXPECT_EQ(model().step(), Step::replaceTry) << "the button is not the default";
  view().practiceBox()->textView()->insertPlainText(
      QStringLiteral("Thank you for your continued support. This is □□□ from ○○○○○○."));
  test::nextTurn();
  EXPECT_TRUE(model().replaceTryDone());
  EXPECT_EQ(labelText("tutorialStatus"), "The boilerplate went in. Continue with “Next”.");
}

TEST_F(TutorialWindowTest, TheSelectionReaderSeesTheEditTryBoxOnlyOnItsStep) {
  platform::FakeWorkspace workspace;
  workspace.frontmost = platform::RunningApplication{workspace.own, std::nullopt, QStringLiteral("Sorvane")};
  platform::FakePermissionProbe probe;
  platform::FakeAccessibilityBus bus;
  delivery::SelectionReader reader({workspace, probe, bus});

  model().setIndex(3);
  EXPECT_EQ(reader.readSelection(), std::nullopt) << "edit demo";
  model().goTo(4);
  test::nextTurn();
  TutorialNSTextView* box = view().practiceBox()->textView();
  QTextCursor cursor = box->textCursor();
  cursor.setPosition(2);
  cursor.setPosition(4, QTextCursor::KeepAnchor);
  box->setTextCursor(cursor);
  EXPECT_EQ(reader.readSelection(), QStringLiteral("と卵"));
  model().next();
  EXPECT_EQ(reader.readSelection(), std::nullopt) << "left by next";
  model().back();
  test::nextTurn();
  view().practiceBox()->textView()->selectAll();
  EXPECT_EQ(reader.readSelection(), QStringLiteral("牛乳と卵とパン")) << "back again by the back action";

  window()->close();
  test::settle();
  EXPECT_EQ(reader.readSelection(), std::nullopt) << "the window closed on the edit-try step";
  EXPECT_TRUE(bus.lookups().empty()) << "our own window is never read through the bus";
}

}  // namespace
}  // namespace sorvane
