// The glossary editor on a manual clock: one save half a second after a burst of edits, an immediate save when it
// goes away (the pending one never runs), each row's verdict as it is typed, and the limit of 20.
#include "src/ui/settings/OnlineGlossarySettingsView.h"

#include "src/core/AppSettings.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "PaneLookup.h"
#include "Screenshot.h"
#include "UiFixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "../QtPrinters.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace sorvane {
namespace {

using test::child;
using test::shown;

class GlossaryEditor : public ::testing::Test {
 protected:
  // The callback reads the entries back from the defaults, so `saved` holds what was really stored
  // at each change and not what the editor shows.
  std::unique_ptr<OnlineGlossarySettingsView> makeEditor() {
    return std::make_unique<OnlineGlossarySettingsView>(defaults, &scheduler, [this] {
      ++changes;
      saved.push_back(AppSettings(defaults).glossaryEntries());
    });
  }
  // Writes straight to the defaults, past the editor; call it before makeEditor() so that the new
  // editor starts with these rows.
  void store(const QList<GlossaryEntry>& entries) {
    AppSettings(defaults).writeGlossaryJSON(entries, QString::fromLatin1(SettingsKey::glossaryEntries));
  }
  // Empty when the row has no label or the label is hidden. isVisibleTo() asks about the label
  // relative to the editor, so it works although most tests never show the editor.
  static QString message(QWidget& editor, int row) {
    auto* label = editor.findChild<QLabel*>(QStringLiteral("Message%1").arg(row));
    return label && label->isVisibleTo(&editor) ? label->text() : QString();
  }
  static void type(QWidget& editor, const QString& field, const QString& text) {
    auto* edit = editor.findChild<QLineEdit*>(field);
    // A failed assertion leaves only this helper; the calling test goes on.
    ASSERT_NE(edit, nullptr) << field.toStdString();
    edit->setFocus();
    QTest::keyClicks(edit, text);
  }

  platform::MemoryUserDefaults defaults;
  platform::ManualScheduler scheduler;
  int changes = 0;
  std::vector<QList<GlossaryEntry>> saved;
};

TEST_F(GlossaryEditor, ABurstOfKeystrokesIsSavedOnceHalfASecondAfterTheLast) {
  auto editor = makeEditor();
  editor->addEntry();
  // The letters come at 100, 200, 300, 400 and 500 ms, and each one starts the half second again.
  // Without that restart the first letter's save would run at 600 ms, inside the 499 ms of waiting
  // that follow the last.
  for (const char* letter : {"S", "o", "r", "v", "a"}) {
    scheduler.advance(100ms);
    type(*editor, QStringLiteral("Word0"), QString::fromLatin1(letter));
  }
  scheduler.advance(499ms);
  EXPECT_EQ(changes, 0);
  scheduler.advance(1ms);
  ASSERT_EQ(changes, 1);
  ASSERT_EQ(saved.back().size(), 1);
  EXPECT_EQ(saved.back()[0].word, QStringLiteral("Sorva"));
  // The save leaves nothing scheduled behind it, so a long wait brings no second one.
  scheduler.advance(5s);
  EXPECT_EQ(changes, 1);
}

TEST_F(GlossaryEditor, GoingAwaySavesAtOnceAndThePendingSaveNeverRuns) {
  {
    auto editor = makeEditor();
    editor->addEntry();
    type(*editor, QStringLiteral("Word0"), QStringLiteral("Kyoto"));
    scheduler.advance(200ms);
    // Destroyed 200 ms into the half second: the destructor must save by itself, as the timer has
    // not run yet.
    editor.reset();
  }
  ASSERT_EQ(changes, 1);
  EXPECT_EQ(saved.back()[0].word, QStringLiteral("Kyoto"));
  // Takes the clock past the moment the pending save was due. If it were still scheduled, it would
  // run for an editor that no longer exists.
  scheduler.advance(1s);
  EXPECT_EQ(changes, 1);

  makeEditor().reset();  // opened and closed without an edit
  EXPECT_EQ(changes, 2);
}

TEST_F(GlossaryEditor, EachRowSaysWhyItIsNotSent) {
  // One valid row and three faulty ones: a repeated word, whose different reading does not help
  // it, a reading in Latin letters, and a word of 65 characters. The row added below is the fifth,
  // with no word.
  store({{QUuid::createUuid(), QStringLiteral("Osaka"), QStringLiteral("おおさか")},
         {QUuid::createUuid(), QStringLiteral("Osaka"), QString()},
         {QUuid::createUuid(), QStringLiteral("Nara"), QStringLiteral("nara1")},
         {QUuid::createUuid(), QString(65, QLatin1Char('x')), QString()}});
  auto editor = makeEditor();
  editor->addEntry();
  const struct {
    int row;
    const char* text;
  } rows[] = {
      {0, ""},
      {1, "This word is already registered above."},
      {2, "The reading must be full-width hiragana or katakana."},
      {3, "Too long to send."},
      {4, "Enter a word."},
  };
  for (const auto& r : rows) EXPECT_EQ(message(*editor, r.row), QString::fromUtf8(r.text)) << r.row;
  EXPECT_EQ(editor->warning()->text(),
            QStringLiteral("⚠ 1 of 5 entries will be sent. The rest are skipped for the reason shown."));
  EXPECT_EQ(editor->counter()->text(), QStringLiteral("1 / 20"));

  // The clock does not advance here, so the verdict comes from the keystroke and not from the
  // save.
  type(*editor, QStringLiteral("Word4"), QStringLiteral("Kobe"));
  EXPECT_EQ(message(*editor, 4), QString()) << "shown and removed as the user types";
  // The rows below move up: the second Osaka becomes row 0 and is no longer a repeat. With Kobe
  // that makes two valid entries of the four left.
  child<QPushButton>(*editor, "Delete0")->click();
  EXPECT_EQ(message(*editor, 0), QString()) << "the lower Osaka is now the first";
  EXPECT_EQ(editor->counter()->text(), QStringLiteral("2 / 20"));
  editor.reset();
  EXPECT_EQ(AppSettings(defaults).glossaryEntries().size(), 4) << "invalid rows are stored too";
}

TEST_F(GlossaryEditor, TwentyOneStoredRowsShowTheLimit) {
  QList<GlossaryEntry> many;
  // All 21 words differ and need no reading, so the limit alone can reject one: index 20, the
  // twenty-first.
  for (int i = 0; i < 21; ++i) many.append({QUuid::createUuid(), QStringLiteral("word%1").arg(i), QString()});
  store(many);
  auto editor = makeEditor();
  EXPECT_EQ(message(*editor, 20), QStringLiteral("Over the 20-entry limit, so this is not sent."));
  EXPECT_EQ(message(*editor, 19), QString());
  // The counter stops at the entries that will be sent, so it does not read 21.
  EXPECT_EQ(editor->counter()->text(), QStringLiteral("20 / 20"));
  EXPECT_TRUE(editor->counter()->styleSheet().contains(QStringLiteral("255, 149, 0")));
  EXPECT_EQ(editor->warning()->text(),
            QStringLiteral("⚠ 20 of 21 entries will be sent. The rest are skipped for the reason shown."));
  EXPECT_FALSE(editor->addButton()->isEnabled());

  store(QList<GlossaryEntry>(20));  // 20 empty rows: Add is off by rows, not by valid entries
  auto empties = makeEditor();
  EXPECT_FALSE(empties->addButton()->isEnabled());
  EXPECT_EQ(empties->counter()->text(), QStringLiteral("0 / 20"));
}

TEST_F(GlossaryEditor, Picture) {
  // The fonts are pinned before any widget exists, so that text is laid out the same way in each
  // run.
  ASSERT_EQ(test::pinFonts(), "");
  QList<GlossaryEntry> entries{{QUuid::createUuid(), QStringLiteral("Osaka"), QStringLiteral("おおさか")},
                               {QUuid::createUuid(), QStringLiteral("Osaka"), QString()},
                               {QUuid::createUuid(), QStringLiteral("Nara"), QStringLiteral("nara1")},
                               {QUuid::createUuid(), QString(65, QLatin1Char('x')), QString()},
                               {QUuid::createUuid(), QString(), QString()}};
  // Twenty valid words after the five rows above, whose first Osaka is valid too: 21 in all, so
  // the picture also shows the message for the limit.
  for (int i = 0; i < 20; ++i) entries.append({QUuid::createUuid(), QStringLiteral("word%1").arg(i), QString()});
  store(entries);
  auto editor = makeEditor();
  editor->resize(520, 1000);
  editor->show();
  // Lets the shown editor settle and take its focus before the focus is cleared.
  test::nextTurn();
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();  // no caret in the picture
  EXPECT_EQ(test::checkScreenshot(*editor, QStringLiteral("settings-glossary")), "");
}

}  // namespace
}  // namespace sorvane
