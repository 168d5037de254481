// The usage consent dialog offscreen: Return, Next and the close button report the selection once, close() reports
// nothing, and the window is 460 wide and as tall as its content.
#include "src/ui/setup/UsageConsentWindowController.h"

#include "UiFixture.h"

#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

class UsageConsent : public ::testing::Test {
 protected:
  // Shows the dialog, recording each report, and waits until it can take keys.
  QWidget* show() {
    dialog.show([this](bool participate) {
      reports << participate;
      hiddenWhenReported = !dialog.window()->isVisible();
    });
    QWidget* window = dialog.window();
    EXPECT_FALSE(window->isVisible()) << "building is not showing";
    window->show();
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    return window;
  }
  template <typename T>
  T* child(const char* name) {
    return dialog.window()->findChild<T*>(QString::fromLatin1(name));
  }

  UsageConsentWindowController dialog;
  QList<bool> reports;
  bool hiddenWhenReported = false;
};

TEST_F(UsageConsent, ReturnReportsTheParticipationChosenAtFirstOnceAndHidesTheWindowFirst) {
  QWidget* window = show();
  EXPECT_EQ(window->windowTitle(), QStringLiteral("Help us improve the product"));
  EXPECT_TRUE(child<QRadioButton>("consentParticipate")->isChecked());
  QTest::keyClick(window, Qt::Key_Return);
  QTest::keyClick(window, Qt::Key_Return);
  EXPECT_EQ(reports, QList<bool>{true});
  EXPECT_TRUE(hiddenWhenReported);
  window->show();
  window->close();
  EXPECT_EQ(reports.size(), 1) << "no close reaches the finished dialog";
}

TEST_F(UsageConsent, DontParticipateAndNextReportsFalse) {
  show();
  QRadioButton* decline = child<QRadioButton>("consentDecline");
  QTest::mouseClick(decline, Qt::LeftButton, {}, QPoint(8, decline->height() / 2));  // on its indicator
  EXPECT_FALSE(dialog.consented());
  QTest::mouseClick(child<QPushButton>("consentNext"), Qt::LeftButton);
  EXPECT_EQ(reports, QList<bool>{false});
}

TEST_F(UsageConsent, TheCloseButtonReportsTheCurrentSelection) {
  for (const bool decline : {false, true}) {
    UsageConsentWindowController own;
    QList<bool> got;
    own.show([&](bool participate) { got << participate; });
    own.window()->show();
    if (decline) own.window()->findChild<QRadioButton*>(QStringLiteral("consentDecline"))->setChecked(true);
    own.window()->close();
    EXPECT_EQ(got, QList<bool>{!decline});
  }
}

TEST_F(UsageConsent, CloseByTheOwnerHidesTheWindowAndNothingIsReportedAfterwards) {
  QWidget* window = show();
  dialog.close();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(dialog.isFinished());
  QTest::mouseClick(child<QPushButton>("consentNext"), Qt::LeftButton);
  window->show();
  window->close();
  EXPECT_TRUE(reports.isEmpty());
}

TEST_F(UsageConsent, TheWindowIsFourHundredSixtyWideAndAsTallAsItsContent) {
  QWidget* window = show();
  EXPECT_EQ(window->width(), UsageConsentWindowController::kWidth);
  EXPECT_EQ(window->height(), window->layout()->totalHeightForWidth(UsageConsentWindowController::kWidth));
  EXPECT_GT(window->height(), 200) << "the wrapped texts take their lines";
}

}  // namespace
}  // namespace sorvane
