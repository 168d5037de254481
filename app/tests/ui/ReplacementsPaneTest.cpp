// The Replacements tab and its editor over an in-memory store: the limit of 20 rules, the editor's hints and
// limits, the rule that an identical trigger replaces the earlier rule, and that every save or delete starts from the
// list the store holds then, so rules written elsewhere since the pane was built (the tutorial's) survive.
#include "src/ui/settings/ReplacementsSettingsView.h"

#include "src/ui/settings/CharacterCountLabel.h"
#include "src/ui/settings/ReplacementEditorSheet.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "PaneLookup.h"
#include "UiFixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>

#include "../QtPrinters.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using test::child;

// Each call makes a new id, so two rules with the same trigger are still separate entries. A test
// that later needs the id has to keep the returned entry.
ReplacementEntry rule(const QString& replace, const QString& with = QStringLiteral("text")) {
  return ReplacementEntry{QUuid::createUuid(), replace, with};
}

// The helpers reach the store through their own AppSettings over the same defaults that the pane
// is given. A check on stored() therefore sees what was really written, not what the pane
// remembers.
class ReplacementsPane : public ::testing::Test {
 protected:
  // Writes past the pane. Called after the pane is built, it plays the part of another writer.
  void store(const QList<ReplacementEntry>& entries) {
    AppSettings(defaults).writeReplacementsJSON(entries, QString::fromLatin1(SettingsKey::replacementEntries));
  }
  // A read that gives no value becomes an empty list, so an empty result does not tell a missing
  // value from a stored empty list.
  QList<ReplacementEntry> stored() const {
    return AppSettings(defaults)
        .readReplacementsJSON(QString::fromLatin1(SettingsKey::replacementEntries))
        .value_or(QList<ReplacementEntry>{});
  }
  // Keeps the order of the entries, so comparing two results checks the positions as well as the
  // contents.
  static QStringList triggers(const QList<ReplacementEntry>& entries) {
    QStringList out;
    for (const ReplacementEntry& e : entries) out << e.replace;
    return out;
  }
  // Opens the editor with "Add", types both texts and presses Save.
  static void addThroughEditor(ReplacementsSettingsView& pane, const QString& replace, const QString& with) {
    pane.addButton()->click();
    ReplacementEditorSheet* sheet = pane.editor();
    // A failed ASSERT returns only from this helper. The calling test goes on, and its own checks
    // then run against a list without the new rule.
    ASSERT_NE(sheet, nullptr);
    sheet->triggerField()->setText(replace);
    sheet->textEditor()->setPlainText(with);
    ASSERT_TRUE(sheet->saveButton()->isEnabled());
    sheet->saveButton()->click();
    test::nextTurn();
  }

  // The const stored() also passes this to AppSettings, which is why it is mutable.
  mutable platform::MemoryUserDefaults defaults;
};

TEST_F(ReplacementsPane, NineteenRulesLetOneMoreBeAddedThenAddIsDisabled) {
  QList<ReplacementEntry> rules;
  for (int i = 0; i < 19; ++i) rules << rule(QStringLiteral("t%1").arg(i));
  store(rules);
  // Taken after store(), so that the helper's own write is not counted against the pane.
  const int writes = defaults.writeCount();
  ReplacementsSettingsView pane(defaults);
  EXPECT_EQ(defaults.writeCount(), writes) << "building the pane writes nothing";
  EXPECT_TRUE(pane.addButton()->isEnabled());
  EXPECT_EQ(pane.counter()->text(), QStringLiteral("19 / 20"));

  addThroughEditor(pane, QStringLiteral("twentieth"), QStringLiteral("20"));
  EXPECT_EQ(pane.counter()->text(), QStringLiteral("20 / 20"));
  EXPECT_FALSE(pane.addButton()->isEnabled());
  ASSERT_EQ(stored().size(), 20);
  EXPECT_EQ(stored().last().replace, QStringLiteral("twentieth"));
  // Row names count from zero, so ReplacementRow19 is the twentieth rule. Reaching the limit
  // disables Add, but an existing rule must stay editable.
  EXPECT_TRUE(child<QPushButton>(*pane.findChild<QWidget*>(QStringLiteral("ReplacementRow19")), "EditReplacement")
                  ->isEnabled());
}

TEST_F(ReplacementsPane, EditorHintsAndLimits) {
  // Exactly at the trigger's limit. One more letter gives 65 and is refused, while 64 letters plus
  // a line break can still be saved, so the line break does not count towards the limit.
  const QString a64(64, QLatin1Char('a'));
  const struct {
    const char* name;
    QString replace;
    QString with;
    // Kept apart from canSave because a missing hint does not mean that the rule can be saved: the
    // empty trigger and the text of 2001 both block Save without a trigger hint.
    std::optional<QString> hint;
    bool canSave;
  } cases[] = {
      {"empty trigger", "", "x", std::nullopt, false},
      {"only spaces", "   ", "x", QStringLiteral("Enter the text to replace."), false},
      {"65 letters", a64 + QLatin1Char('a'), "x", QStringLiteral("Use at most 64 characters."), false},
      {"64 letters and a line break", a64 + QLatin1Char('\n'), "x", std::nullopt, true},
      {"empty text", "hi", "", std::nullopt, true},
      {"2000 scalars", "hi", QString(2000, QLatin1Char('b')), std::nullopt, true},
      {"2001 scalars", "hi", QString(2001, QLatin1Char('b')), std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Each row goes through the static rules and through a built sheet, so a button or label that
    // stops following the rules fails here too.
    EXPECT_EQ(ReplacementEditorSheet::triggerHint(c.replace), c.hint) << c.name;
    EXPECT_EQ(ReplacementEditorSheet::canSave(c.replace, c.with), c.canSave) << c.name;
    // No save callback is needed, since this test never clicks Save.
    ReplacementEditorSheet sheet(ReplacementEntry{QUuid::createUuid(), c.replace, c.with}, nullptr);
    EXPECT_EQ(sheet.saveButton()->isEnabled(), c.canSave) << c.name;
    // The sheet is never shown, so isVisible() would be false in every row. isVisibleTo() asks
    // whether the label would appear once the sheet does.
    EXPECT_EQ(sheet.hint()->isVisibleTo(&sheet), c.hint.has_value()) << c.name;
    // size() counts UTF-16 units. That equals the number of scalars here because the texts are
    // plain ASCII.
    EXPECT_EQ(sheet.counter()->isOverLimit(), c.with.size() > 2000) << c.name;
  }
}

TEST_F(ReplacementsPane, SaveHandsOverTheRuleWithItsIdAndTextsAsTyped) {
  const ReplacementEntry original = rule(QStringLiteral("old"));
  std::vector<ReplacementEntry> saved;
  // Collecting the calls in a vector lets the size check below catch a second call as well as a
  // missing one.
  ReplacementEditorSheet sheet(original, [&](const ReplacementEntry& e) { saved.push_back(e); });
  EXPECT_EQ(sheet.triggerField()->text(), QStringLiteral("old"));
  sheet.triggerField()->setText(QStringLiteral(" Greeting "));
  sheet.textEditor()->setPlainText(QStringLiteral("Best regards,\nKen\n"));
  sheet.saveButton()->click();
  ASSERT_EQ(saved.size(), 1u);
  // The outer spaces and the final line break would reveal any trimming. The id has to stay the
  // same because upsert() uses it to find the rule being edited.
  EXPECT_EQ(saved[0], (ReplacementEntry{original.id, QStringLiteral(" Greeting "), QStringLiteral("Best regards,\nKen\n")}));
}

TEST_F(ReplacementsPane, AnIdenticalTriggerDropsTheEarlierRuleButCaseOrSpacesDoNot) {
  store({rule(QStringLiteral("x"), QStringLiteral("1")), rule(QStringLiteral("y"), QStringLiteral("2"))});
  ReplacementsSettingsView pane(defaults);
  addThroughEditor(pane, QStringLiteral("x"), QStringLiteral("new"));
  // From x, y the new x removes the first entry and goes to the end, which gives y, x rather than
  // an update in place.
  EXPECT_EQ(triggers(stored()), (QStringList{"y", "x"}));
  EXPECT_EQ(stored().last().with, QStringLiteral("new"));
  addThroughEditor(pane, QStringLiteral("X"), QStringLiteral("upper"));
  addThroughEditor(pane, QStringLiteral(" y"), QStringLiteral("spaced"));
  // "X" differs from "x" by case and " y" from "y" by a space, so both are appended and nothing is
  // dropped.
  EXPECT_EQ(triggers(stored()), (QStringList{"y", "x", "X", " y"}));
  EXPECT_EQ(triggers(pane.entries()), triggers(stored()));
}

TEST_F(ReplacementsPane, CancellingAddChangesNothing) {
  store({rule(QStringLiteral("x"))});
  ReplacementsSettingsView pane(defaults);
  // Counted once the pane exists, so only a write caused by the cancelled editor could change it.
  const int writes = defaults.writeCount();
  pane.addButton()->click();
  ASSERT_NE(pane.editor(), nullptr);
  pane.editor()->triggerField()->setText(QStringLiteral("never"));
  pane.editor()->cancelButton()->click();
  test::nextTurn();
  EXPECT_EQ(defaults.writeCount(), writes);
  EXPECT_EQ(triggers(pane.entries()), QStringList{"x"});
}

TEST_F(ReplacementsPane, MoreThanTwentyStoredShowsTwentyAndTheNextDeleteStoresThem) {
  QList<ReplacementEntry> rules;
  // The triggers run from t0 to t22, three more than the pane shows.
  for (int i = 0; i < 23; ++i) rules << rule(QStringLiteral("t%1").arg(i));
  store(rules);
  ReplacementsSettingsView pane(defaults);
  EXPECT_EQ(pane.entries().size(), 20);
  EXPECT_EQ(pane.findChild<QWidget*>(QStringLiteral("ReplacementRow20")), nullptr);
  EXPECT_EQ(stored().size(), 23) << "shown, not yet written";

  child<QToolButton>(*pane.findChild<QWidget*>(QStringLiteral("ReplacementRow0")), "DeleteReplacement")->click();
  test::nextTurn();
  // The delete starts from the 20 shown rules, so 19 remain and not 23 - 1 = 22. The rules beyond
  // the limit leave the store with this write.
  EXPECT_EQ(stored().size(), 19);
  EXPECT_EQ(stored().first().replace, QStringLiteral("t1"));
  EXPECT_EQ(triggers(pane.entries()), triggers(stored()));
}

TEST_F(ReplacementsPane, SavesAndDeletesKeepRulesStoredSinceThePaneWasBuilt) {
  const ReplacementEntry mine = rule(QStringLiteral("mine"));
  store({mine});
  ReplacementsSettingsView pane(defaults);
  EXPECT_TRUE(pane.findChild<QLabel*>(QStringLiteral("NoReplacements")) == nullptr);
  // The tutorial adds its sample while the pane (kept by the closed window) still shows the old list.
  const ReplacementEntry sample = rule(QStringLiteral("sample"));
  store({mine, sample});

  // The pane still lists only "mine". Writing that list back without "mine" would empty the store
  // and lose "sample", so the result shows that the store is read again first. The write is done
  // when remove() returns, as no event loop turn precedes the check.
  pane.remove(mine.id);
  EXPECT_EQ(triggers(stored()), QStringList{"sample"});
  EXPECT_EQ(triggers(pane.entries()), QStringList{"sample"});

  const ReplacementEntry later = rule(QStringLiteral("later"));
  // Again behind the pane's back: its own list is just "sample", so a save based on that would
  // give "sample", "added" and lose "later".
  store({sample, later});
  addThroughEditor(pane, QStringLiteral("added"), QStringLiteral("a"));
  EXPECT_EQ(triggers(stored()), (QStringList{"sample", "later", "added"}));

  // A known id is replaced where it stands, so "sample" stays first. A new rule with an equal
  // trigger would move to the end instead.
  pane.upsert(ReplacementEntry{sample.id, QStringLiteral("sample"), QStringLiteral("edited")});
  EXPECT_EQ(triggers(stored()), (QStringList{"sample", "later", "added"}));
  EXPECT_EQ(stored().first().with, QStringLiteral("edited"));

  pane.remove(sample.id);
  // Reads the first id from the store anew each time, so these two calls remove "later" and then
  // "added".
  pane.remove(stored().first().id);
  pane.remove(stored().first().id);
  EXPECT_TRUE(stored().isEmpty());
  EXPECT_NE(pane.findChild<QLabel*>(QStringLiteral("NoReplacements")), nullptr);
  EXPECT_EQ(pane.counter()->text(), QStringLiteral("0 / 20"));
}

}  // namespace
}  // namespace sorvane
