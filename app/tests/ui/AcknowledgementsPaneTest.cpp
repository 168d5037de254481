// The Acknowledgements tab over a temporary resources folder: only the introduction without a list or with an entry
// lacking a key, rows collapsed until clicked, one expanded row at a time with its copyright and trimmed licence
// text, rows opening and closing in a 0.2 s ease-in-out reveal, and the list read again each time the pane is shown.
#include "src/ui/settings/AcknowledgementsView.h"

#include "PaneLookup.h"
#include "Screenshot.h"
#include "SteppedAnimations.h"
#include "UiFixture.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include "../QtPrinters.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using test::child;
using test::shown;

// Each test gets its own empty folder and fills it before showing a pane. The animation stepper is
// a member, so it is in place before a pane is built and outlives it.
class AcknowledgementsPane : public ::testing::Test {
 protected:
  // Creates the parent folder first, since opening a file does not create "licenses". The file is
  // closed when it goes out of scope, so the bytes are on disk before a pane reads them. A failed
  // open records a failure but returns only from this helper, not from the test.
  void write(const QString& name, const QByteArray& bytes) {
    QDir(folder.path()).mkpath(QFileInfo(name).path());
    QFile file(folder.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  // The first entry carries an additional "debianSources" key, which must not make it invalid. The
  // second names a text file that is not written here, so the list loads while that row has no
  // licence text.
  void writeTwoEntries() {
    write("Licenses.json", R"([
      {"id": "qt", "name": "Qt", "copyright": "Copyright (C) The Qt Company", "licenseType": "LGPL-3.0-only",
       "licenseFile": "licenses/qt.txt", "debianSources": ["qt6-base"]},
      {"id": "model", "name": "Speech model", "copyright": "Copyright (c) NVIDIA", "licenseType": "CC-BY-4.0",
       "licenseFile": "licenses/missing.txt"}])");
    // Blank lines at both ends and indents on both text lines show which whitespace the pane trims
    // and which it keeps.
    write("licenses/qt.txt", "\n\n  GNU LESSER GENERAL PUBLIC LICENSE\n  Version 3\n\n\n");
  }
  // Rows are found by object name, counted from 0. The result is null when the row does not exist,
  // which the tests of an empty list rely on; click() and details() use it unchecked and need an
  // existing row.
  static QGroupBox* section(QWidget& pane, int i) {
    return pane.findChild<QGroupBox*>(QStringLiteral("License%1").arg(i));
  }
  // Clicks 2 pixels from the right edge at mid-height, away from the labels at the left, so the
  // header must react over its full width.
  static void click(QWidget& pane, int i) {
    auto* header = section(pane, i)->findChild<QWidget*>(QStringLiteral("LicenseHeader"));
    QTest::mouseClick(header, Qt::LeftButton, {}, QPoint(header->width() - 2, header->height() / 2));
  }
  static QWidget* details(QWidget& pane, int i) {
    return section(pane, i)->findChild<QWidget*>(QStringLiteral("LicenseDetails"));
  }
  // Visibility is judged relative to the pane. It is also true while a row is still closing, so
  // tests finish the reveals before they expect false.
  static bool expanded(QWidget& pane, int i) { return details(pane, i)->isVisibleTo(&pane); }
  // The rows' reveals run to their end.
  void finishReveals() { animations.step(AcknowledgementsView::kToggleDuration); }

  QTemporaryDir folder;
  test::SteppedAnimations animations;
};

// No row may be built at all, which is why the section lookup is expected to be null and not just
// hidden.
TEST_F(AcknowledgementsPane, WithoutAListOnlyTheIntroductionShows) {
  AcknowledgementsView pane(folder.path());
  pane.show();
  EXPECT_TRUE(shown(pane, "AcknowledgementsIntroduction"));
  EXPECT_TRUE(pane.entries().isEmpty());
  EXPECT_EQ(section(pane, 0), nullptr);
}

// The first entry is complete, although its text file does not exist; the second lacks the
// "licenseFile" key. A missing key discards the good entry as well, while a missing file only
// leaves a text empty, as the next test shows.
TEST_F(AcknowledgementsPane, AnEntryLackingItsLicenceFileEmptiesTheWholeList) {
  write("Licenses.json", R"([
    {"id": "a", "name": "A", "copyright": "c", "licenseType": "MIT", "licenseFile": "a.txt"},
    {"id": "b", "name": "B", "copyright": "c", "licenseType": "MIT"}])");
  AcknowledgementsView pane(folder.path());
  pane.show();
  EXPECT_TRUE(pane.entries().isEmpty());
  EXPECT_EQ(section(pane, 0), nullptr);
}

TEST_F(AcknowledgementsPane, ClickingAHeaderExpandsOneRowAtATime) {
  writeTwoEntries();
  AcknowledgementsView pane(folder.path());
  // Sized before it is shown so that the headers have their final geometry when click() computes
  // its point.
  pane.resize(520, 700);
  pane.show();
  ASSERT_EQ(pane.entries().size(), 2);
  EXPECT_EQ(child<QLabel>(*section(pane, 0), "LicenseName")->text(), QStringLiteral("Qt"));
  EXPECT_EQ(child<QLabel>(*section(pane, 0), "LicenseType")->text(), QStringLiteral("LGPL-3.0-only"));
  EXPECT_FALSE(expanded(pane, 0));
  EXPECT_FALSE(expanded(pane, 1));
  EXPECT_EQ(child<QLabel>(*section(pane, 0), "Chevron")->property("symbol"), QStringLiteral("chevron.down"));

  click(pane, 0);
  finishReveals();
  EXPECT_EQ(pane.expandedLicenseID(), QStringLiteral("qt"));
  EXPECT_TRUE(expanded(pane, 0));
  EXPECT_EQ(child<QLabel>(*section(pane, 0), "Chevron")->property("symbol"), QStringLiteral("chevron.up"));
  EXPECT_EQ(child<QLabel>(*section(pane, 0), "LicenseCopyright")->text(), QStringLiteral("Copyright (C) The Qt Company"));
  // The surrounding blank lines and the first line's indent are trimmed, but the indent of
  // "Version 3" is inside the text and stays.
  EXPECT_EQ(child<QPlainTextEdit>(*section(pane, 0), "LicenseText")->toPlainText(),
            QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE\n  Version 3"));
  EXPECT_TRUE(child<QPlainTextEdit>(*section(pane, 0), "LicenseText")->textInteractionFlags() &
              Qt::TextSelectableByMouse);

  // A click in the expanded part does not toggle.
  QTest::mouseClick(child<QLabel>(*section(pane, 0), "LicenseCopyright"), Qt::LeftButton);
  // Steps the animations so that a reveal started by this click would have ended and shown up in
  // the next check.
  finishReveals();
  EXPECT_TRUE(expanded(pane, 0));

  // Opening the second row must also close the first, without a click on the first.
  click(pane, 1);
  finishReveals();
  EXPECT_FALSE(expanded(pane, 0));
  EXPECT_TRUE(expanded(pane, 1));
  EXPECT_EQ(child<QLabel>(*section(pane, 1), "LicenseCopyright")->text(), QStringLiteral("Copyright (c) NVIDIA"));
  EXPECT_EQ(child<QPlainTextEdit>(*section(pane, 1), "LicenseText")->toPlainText(), QString())
      << "a missing text is empty";

  // A second click on the open row closes it and leaves no row expanded.
  click(pane, 1);
  finishReveals();
  EXPECT_EQ(pane.expandedLicenseID(), std::nullopt);
  EXPECT_FALSE(expanded(pane, 1));
}

TEST_F(AcknowledgementsPane, RowsOpenAndCloseInAnEaseInOutRevealThatAToggleTurnsBack) {
  writeTwoEntries();
  write("licenses/missing.txt", "MIT License\n\nPermission is hereby granted\n");  // here the model has a text
  AcknowledgementsView pane(folder.path());
  pane.resize(520, 700);
  pane.show();
  click(pane, 0);
  finishReveals();
  test::settle();  // the layout's turn
  const int open0 = details(pane, 0)->sizeHint().height();
  // The checks below use tenths and halves of this height with a tolerance of 2 pixels, which
  // would mean little on a very small row.
  ASSERT_GT(open0, 40);
  EXPECT_EQ(details(pane, 0)->height(), open0);
  EXPECT_EQ(details(pane, 0)->maximumHeight(), QWIDGETSIZE_MAX) << "no limit left once open";

  // Switching rows: the state and the chevrons change at once, the rows move together over 0.2 s, the ease-in-out
  // at its middle half-way, slow near both ends.
  click(pane, 1);
  EXPECT_EQ(pane.expandedLicenseID(), QStringLiteral("model"));
  EXPECT_EQ(child<QLabel>(*section(pane, 1), "Chevron")->property("symbol"), QStringLiteral("chevron.up"));
  EXPECT_EQ(child<QLabel>(*section(pane, 0), "Chevron")->property("symbol"), QStringLiteral("chevron.down"));
  // A tenth of the 200 ms. A linear reveal would have moved about a tenth of the way by now; the
  // ease-in-out must have moved less, so the closing row is still above nine tenths and the
  // opening one below one tenth.
  animations.step(20ms);
  EXPECT_GT(details(pane, 0)->maximumHeight(), open0 * 9 / 10);
  // Taken after the click, when the row has begun to open with its content; it is the full height
  // that the later checks compare with.
  const int open1 = details(pane, 1)->sizeHint().height();
  EXPECT_LT(details(pane, 1)->maximumHeight(), open1 / 10);
  EXPECT_TRUE(expanded(pane, 1));
  // The steps add up to 100 ms, the middle of the reveal, where a symmetric curve has covered
  // exactly half the height in both directions.
  animations.step(80ms);
  EXPECT_NEAR(details(pane, 0)->maximumHeight(), open0 / 2, 2);
  EXPECT_NEAR(details(pane, 1)->maximumHeight(), open1 / 2, 2);
  EXPECT_TRUE(expanded(pane, 0)) << "still closing";
  EXPECT_EQ(child<QPlainTextEdit>(*section(pane, 0), "LicenseText")->toPlainText().left(33),
            QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE")) << "the closing row keeps its text";
  // The full 200 ms are reached, so the closed row is hidden and the open one loses its height
  // limit.
  animations.step(100ms);
  EXPECT_FALSE(expanded(pane, 0));
  EXPECT_EQ(child<QPlainTextEdit>(*section(pane, 0), "LicenseText")->toPlainText(), QString()) << "dropped once shut";
  EXPECT_EQ(details(pane, 1)->maximumHeight(), QWIDGETSIZE_MAX);
  test::settle();
  EXPECT_EQ(details(pane, 1)->height(), open1);

  // A click half-way through closing turns the row back from the height it has reached, without a jump.
  click(pane, 1);
  animations.step(100ms);
  // The height is kept because the reversal has to start from it.
  const int halfShut = details(pane, 1)->maximumHeight();
  EXPECT_NEAR(halfShut, open1 / 2, 2);
  click(pane, 1);
  EXPECT_EQ(pane.expandedLicenseID(), QStringLiteral("model"));
  // After only 5 ms the height must have hardly changed. A reveal restarted from fully shut or
  // fully open would be off by about half the row's height.
  animations.step(5ms);
  EXPECT_NEAR(details(pane, 1)->maximumHeight(), halfShut, 2);
  EXPECT_EQ(child<QPlainTextEdit>(*section(pane, 1), "LicenseText")->toPlainText().left(11),
            QStringLiteral("MIT License"));
  // A full duration more, enough for the reversed reveal to end wherever it began.
  animations.step(200ms);
  EXPECT_TRUE(expanded(pane, 1));
  EXPECT_EQ(details(pane, 1)->maximumHeight(), QWIDGETSIZE_MAX);
}

// The same pane object is hidden and shown again. The files appear in between, so a list read only
// at construction or at the first showing would stay empty.
TEST_F(AcknowledgementsPane, TheListIsReadEachTimeThePaneIsShown) {
  AcknowledgementsView pane(folder.path());
  pane.show();
  EXPECT_TRUE(pane.entries().isEmpty());
  pane.hide();
  writeTwoEntries();
  pane.show();
  EXPECT_EQ(pane.entries().size(), 2);
}

TEST_F(AcknowledgementsPane, Picture) {
  // An empty string means success, both here and from checkScreenshot. The test stops if the fonts
  // cannot be pinned, because a picture drawn with other fonts could not be compared.
  ASSERT_EQ(test::pinFonts(), "");
  writeTwoEntries();
  AcknowledgementsView pane(folder.path());
  pane.resize(520, 420);
  pane.show();
  click(pane, 0);
  // The picture is taken after the reveal has ended, so it does not depend on an animation's
  // intermediate height.
  finishReveals();
  test::nextTurn();
  EXPECT_EQ(test::checkScreenshot(pane, QStringLiteral("settings-acknowledgements")), "");
}

}  // namespace
}  // namespace sorvane
