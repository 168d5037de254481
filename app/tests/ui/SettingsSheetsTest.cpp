// The shared editor sheets: the custom prompt's scalar counter and limit, the start phrase's too-short rule, and
// that Save hands over the text exactly as typed while Cancel hands over nothing.
#include "src/ui/settings/CharacterCountLabel.h"
#include "src/ui/settings/CustomPromptEditorSheet.h"
#include "src/ui/settings/WakeWordEditorSheet.h"

#include "../QtPrinters.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// Builds each editor sheet with a start text and a save closure, then checks the hint or counter,
// the Save button and what the closure receives. The limits are judged on a cleaned form of the
// text, but the closure gets the draft untouched. The sheets work without a settings pane or a
// store.
TEST(CustomPromptSheet, CountsScalarsWithoutTrailingLineBreaksAgainst2000) {
  const QString emoji = QString::fromUtf8("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbb");  // two scalars, one character
  const struct {
    const char* name;
    QString text;
    int64_t count;
  } cases[] = {
      {"exactly 2000", QString(2000, QLatin1Char('a')), 2000},
      {"one more", QString(2001, QLatin1Char('a')), 2001},
      {"trailing line breaks", QString(2000, QLatin1Char('a')) + QStringLiteral("\n\r\n"), 2000},
      {"a line break inside", QString(1000, QLatin1Char('a')) + QLatin1Char('\n') + QString(999, QLatin1Char('a')),
       2000},
      {"1000 two-scalar emoji", emoji.repeated(1000), 2000},
  };
  for (const auto& c : cases) {
    CustomPromptEditorSheet sheet(c.text, nullptr);
    EXPECT_EQ(sheet.counter()->text(), QStringLiteral("%1 / 2000").arg(c.count)) << c.name;
    EXPECT_EQ(sheet.counter()->isOverLimit(), c.count > 2000) << c.name;
    EXPECT_EQ(sheet.saveButton()->isEnabled(), c.count <= 2000) << c.name;
  }
}

TEST(CustomPromptSheet, SaveHandsOverTheDraftAsTypedAndCancelNothing) {
  // Shared by both sheets, so the single entry at the end also proves that Cancel added nothing.
  QStringList saved;
  {
    CustomPromptEditorSheet sheet(QStringLiteral("old"), [&](const QString& text) { saved << text; });
    sheet.editor()->setPlainText(QStringLiteral("  Write plainly\n\n"));
    sheet.cancelButton()->click();
    EXPECT_EQ(sheet.result(), QDialog::Rejected);
  }
  CustomPromptEditorSheet sheet(QStringLiteral("old"), [&](const QString& text) { saved << text; });
  sheet.editor()->setPlainText(QStringLiteral("  Write plainly\n\n"));
  sheet.saveButton()->click();
  EXPECT_EQ(saved, QStringList{"  Write plainly\n\n"});
  EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST(WakeWordSheet, TooShortAfterNormalisingButEmptyIsAllowed) {
  const struct {
    const char* text;
    bool tooShort;
  } cases[] = {
      {"", false}, {"   ", false}, {"ab", true}, {"a b", true}, {"a b c", false}, {"!!!", true},
      {"ディクテーション", false}, {"アイ", true},
  };
  for (const auto& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    EXPECT_EQ(WakeWordEditorSheet::isTooShort(text), c.tooShort) << c.text;
    WakeWordEditorSheet sheet(text, nullptr);
    // The sheet is never shown, so isVisible() would be false in every case. isVisibleTo() tells
    // whether the hint would appear with the sheet.
    EXPECT_EQ(sheet.tooShortHint()->isVisibleTo(&sheet), c.tooShort) << c.text;
    EXPECT_EQ(sheet.saveButton()->isEnabled(), !c.tooShort) << c.text;
  }
}

TEST(WakeWordSheet, ReturnSavesThePhraseAsTyped) {
  QStringList saved;
  WakeWordEditorSheet sheet(QStringLiteral("start"), [&](const QString& text) { saved << text; });
  // Shown first, so that the key press reaches a visible field and the final check can see the
  // sheet close.
  sheet.show();
  sheet.field()->setFocus();
  sheet.field()->setText(QStringLiteral(" hey there "));
  QTest::keyClick(sheet.field(), Qt::Key_Return);
  // The outer spaces survive, because the cleaned form serves only the length check.
  EXPECT_EQ(saved, QStringList{" hey there "});
  EXPECT_FALSE(sheet.isVisible());
}

}  // namespace
}  // namespace sorvane
