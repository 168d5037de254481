// The tutorial's model offscreen: navigation (next, skip, back, completion), when the user may go on, the hands-free
// instruction's three variants, the status lines, the sample replacement rule over an in-memory store, the try-step
// checks, the dictation state that follows the voice bar's, and the practice box's selection once the box is gone.
#include "src/ui/setup/TutorialModel.h"

#include "src/core/AppSettings.h"
#include "src/core/TextLimits.h"
#include "src/ui/panels/VoiceBarState.h"

#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "UiFixture.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using Step = TutorialStep;
using Kind = AppState::Kind;

// Each test builds a TutorialModel over an in-memory settings store, calls it as the tutorial's
// pages would, and reads back its step, texts, flags and messages. The store is the shared state:
// the model takes the hands-free binding from it, and registerSample() writes the replacement
// rules back under this key. A VoiceBarState is passed in only where dictation matters, and its
// changes reach the model one event-loop turn later, so those tests call nextTurn() before they
// look.
const QString kRules = QStringLiteral("settings.replacementEntries");

class TutorialModelTest : public ::testing::Test {
 protected:
  // Every model made in one test shares the fixture's store, so settings written beforehand are
  // what a new model sees. Passing false gives the short list of steps, and without a bar the
  // dictation state stays idle.
  std::unique_ptr<TutorialModel> makeModel(bool full = true, VoiceBarState* bar = nullptr) {
    return std::make_unique<TutorialModel>(full, bar, defaults);
  }
  // Rules that are missing or cannot be decoded read as an empty list. The cast is there because
  // AppSettings needs a mutable store even though this helper only reads.
  QList<ReplacementEntry> storedRules() const {
    return AppSettings(const_cast<platform::MemoryUserDefaults&>(defaults)).readReplacementsJSON(kRules).value_or(
        QList<ReplacementEntry>{});
  }
  // The sample's trigger, when asked for, replaces the middle entry: with 20 rules that is index
  // 10. It needs a count of at least one. A middle position lets a test tell replacing in place
  // from moving to the end.
  void storeRules(int count, bool withTrigger) {
    QList<ReplacementEntry> rules;
    for (int i = 0; i < count; ++i) rules.append({QUuid::createUuid(), QStringLiteral("word %1").arg(i), "x"});
    if (withTrigger) rules[count / 2].replace = TutorialModel::sampleTrigger;
    AppSettings(defaults).writeReplacementsJSON(rules, kRules);
  }

  platform::MemoryUserDefaults defaults;
};

TEST_F(TutorialModelTest, NextSkipAndBackWalkTheStepsAndTheLastStepCompletes) {
  auto model = makeModel();
  int finished = 0;
  model->onFinish = [&] { ++finished; };
  EXPECT_EQ(model->steps(), allTutorialSteps());
  EXPECT_EQ(model->step(), Step::welcome);
  EXPECT_FALSE(model->canSkip());
  model->skip();
  EXPECT_EQ(model->step(), Step::welcome) << "no skip on the first step";
  model->back();
  EXPECT_EQ(model->step(), Step::welcome) << "no history yet";

  model->next();
  // The practice page gets its text before moving on, since the user may not advance from it while
  // the text is empty.
  model->setPushToTalkText("a");
  model->next();
  model->setHandsFreeText("b");
  model->next();
  ASSERT_EQ(model->step(), Step::editDemo);
  model->skip();
  EXPECT_EQ(model->step(), Step::replaceDemo) << "skipping a demo skips its try step";
  // Back follows the history and not the order of the list: the skip went from editDemo past
  // editTry to replaceDemo, so one step back lands on editDemo again.
  model->back();
  EXPECT_EQ(model->step(), Step::editDemo) << "back returns to the step skipped from";
  model->skip();
  model->skip();
  EXPECT_EQ(model->step(), Step::done);
  EXPECT_TRUE(model->completed()) << "reaching the last step completes";
  EXPECT_FALSE(model->canSkip());
  // Arriving at the last step marks the tutorial completed but does not report the finish. That
  // takes one more next() on that step, as the count of one further down shows.
  EXPECT_EQ(finished, 0);

  model->back();
  // The last step was reached by skipping from replaceDemo, so that is where back leads. Later it
  // was reached from replaceTry, and the same call leads there instead.
  EXPECT_EQ(model->step(), Step::replaceDemo);
  EXPECT_TRUE(model->completed()) << "going back keeps it";
  model->next();
  EXPECT_EQ(model->step(), Step::replaceTry);
  model->skip();
  EXPECT_EQ(model->step(), Step::done) << "skip on the replace try";
  model->next();
  EXPECT_EQ(model->step(), Step::done) << "next on the last step stays";
  EXPECT_EQ(finished, 1);
  model->back();
  EXPECT_EQ(model->step(), Step::replaceTry);

  auto silent = makeModel();
  // The full list has eight steps, so 7 is the last index, and setting it directly avoids the
  // walk.
  silent->setIndex(7);
  silent->next();  // no onFinish: only completes
  EXPECT_TRUE(silent->completed());
  silent->setIndex(99);
  EXPECT_EQ(silent->index(), 7) << "clamped";
  silent->setIndex(-3);
  EXPECT_EQ(silent->index(), 0);
}

TEST_F(TutorialModelTest, TheShortListSkipsOnlyOnItsTwoPracticePages) {
  auto model = makeModel(/*full=*/false);
  EXPECT_EQ(model->steps(), (QList<Step>{Step::welcome, Step::pushToTalk, Step::handsFree, Step::done}));
  const bool skippable[] = {false, true, true, false};
  for (int i = 0; i < 4; ++i) {
    // Only the two middle pages can be skipped, and the first and last never can, just as in the
    // full list.
    model->setIndex(i);
    EXPECT_EQ(model->canSkip(), skippable[i]) << i;
  }
}

TEST_F(TutorialModelTest, ThePracticePagesWaitForTextAnyCharacterCounts) {
  auto model = makeModel();
  for (int i = 0; i < model->steps().size(); ++i) {
    model->setIndex(i);
    const Step step = model->step();
    const bool waits = step == Step::pushToTalk || step == Step::handsFree;
    // Only the two practice pages hold the user back. The try steps of the demos let the user go
    // on without having done anything.
    EXPECT_EQ(model->canAdvance(), !waits) << rawValue(step).toStdString();
  }
  model->setIndex(1);
  model->setPushToTalkText(" ");
  EXPECT_TRUE(model->canAdvance()) << "a single space";
  model->setIndex(2);
  // The text typed for push-to-talk does not count here, because each practice page looks at its
  // own text.
  EXPECT_FALSE(model->canAdvance());
  model->setHandsFreeText("\n");
  EXPECT_TRUE(model->canAdvance());
}

TEST_F(TutorialModelTest, TheHandsFreeInstructionNamesTheKeyLabelInOneOfThreeVariants) {
  struct Case {
    const char* name;
    KeyBinding handsFree;
    QString expected;
  };
  // F5 is a double-tap binding and F6 a single press, which picks the second and third variants.
  // The spaces and tabs around F6 check that the label is trimmed before it goes into the
  // brackets.
  const KeyBinding f5{96, 0, false, true, QStringLiteral("F5 (×2)")};
  const KeyBinding f6{97, 0, false, false, QStringLiteral(" \tF6\t ")};
  const Case cases[] = {
      {"default, same key as push-to-talk", AppSettings::defaultHandsFreeKeyBinding(),
       "Press [Right ⌃] twice in a row to start recording. When you have finished speaking, press it once to stop."},
      {"another key, double tap", f5,
       "Press [F5] twice to start recording. When you have finished speaking, press it twice again to stop."},
      {"another key, single press", f6,
       "Press [F6] to start recording. When you have finished speaking, press it again to stop."},
  };
  for (const Case& c : cases) {
    // The binding is stored before the model is made, because the model reads it when it is built.
    AppSettings(defaults).setHandsFreeKeyBinding(c.handsFree);
    EXPECT_EQ(makeModel()->handsFreeInstruction(), c.expected) << c.name;
  }
  // Removing " (×2)" leaves " A" and a line break, and trimming spaces and tabs then takes only
  // the leading space.
  EXPECT_EQ(TutorialModel::keyLabel({0, 0, false, false, QStringLiteral(" A (×2)\n")}), "A\n")
      << "line breaks are not trimmed, and \" (×2)\" goes only with its space";
  EXPECT_EQ(TutorialModel::keyLabel({0, 0, false, false, QStringLiteral("Right ⌃ (×2) (×2)")}), "Right ⌃");

  // Read once: a change made while the tutorial is open is not picked up.
  auto model = makeModel();
  AppSettings(defaults).setHandsFreeKeyBinding(AppSettings::defaultHandsFreeKeyBinding());
  // The last case of the loop stored F6 and the model was built on that, so it keeps F6 although
  // the store now holds the default.
  EXPECT_EQ(model->handsFreeBinding(), f6);
}

TEST_F(TutorialModelTest, StatusLinesFollowTheTextsTheTryFlagsAndARunningDictation) {
  platform::ManualScheduler scheduler;
  VoiceBarState bar(scheduler, true);
  auto model = makeModel(true, &bar);
  // A missing status is turned into a visible word, so that it cannot be confused with an empty
  // text.
  const auto status = [&](Step step) { return model->statusText(step).value_or("(none)"); };
  EXPECT_EQ(status(Step::pushToTalk), "Waiting for input…");
  EXPECT_EQ(status(Step::handsFree), "Waiting for input…");
  EXPECT_EQ(status(Step::editTry), "Waiting for input…");
  EXPECT_EQ(status(Step::replaceTry), "(none)");
  for (Step step : {Step::welcome, Step::editDemo, Step::replaceDemo, Step::done}) EXPECT_EQ(status(step), "(none)");

  model->setPushToTalkText("hi");
  EXPECT_EQ(status(Step::pushToTalk), "The text went in. Continue with “Next”.");
  EXPECT_EQ(status(Step::handsFree), "Waiting for input…");

  // Only the first of the two lines has a bullet, which is not enough. The next text has one on
  // all three lines and passes.
  model->setEditTryText("・milk\nbread");
  model->checkEditTry();
  EXPECT_FALSE(model->editTryDone()) << "one bulleted line is not a list";
  model->setEditTryText("・milk\n・eggs\n・bread");
  model->checkEditTry();
  EXPECT_EQ(status(Step::editTry), "It became a bullet list. Continue with “Next”.");
  model->setEditTryText("no list");
  model->checkEditTry();
  // Once reached, the goal stays reached, so editing the list away afterwards does not take the
  // success back.
  EXPECT_TRUE(model->editTryDone()) << "never cleared";

  bar.setAppState(AppState::of(Kind::recording));
  EXPECT_FALSE(model->isRecording(Step::pushToTalk)) << "delivered on the next turn";
  test::nextTurn();
  EXPECT_TRUE(model->isRecording(Step::pushToTalk));
  // Each practice page reacts to its own kind of recording: push-to-talk to recording, hands-free
  // to handsFreeRecording.
  EXPECT_FALSE(model->isRecording(Step::handsFree));
  // A running dictation takes precedence over the other lines: pushToTalk already had its success
  // text and welcome had no line at all, yet both now say that they are listening.
  for (Step step : {Step::pushToTalk, Step::replaceTry, Step::welcome}) EXPECT_EQ(status(step), "Listening…");
  bar.setAppState(AppState::of(Kind::handsFreeRecording));
  test::nextTurn();
  EXPECT_TRUE(model->isRecording(Step::handsFree));
  EXPECT_FALSE(model->isRecording(Step::pushToTalk));
  EXPECT_FALSE(model->isRecording(Step::editTry));
  bar.setAppState(AppState::of(Kind::recognizing));
  test::nextTurn();
  // Recognizing comes after listening, so the line disappears again.
  EXPECT_EQ(status(Step::replaceTry), "(none)");

  // A value that arrives after the model is gone is dropped.
  bar.setAppState(AppState::of(Kind::idle));
  // The change to idle is still waiting in the event loop when the model is destroyed. The turn
  // that follows must drop it instead of calling into the dead object.
  model.reset();
  test::nextTurn();
}

TEST_F(TutorialModelTest, FollowsTheBarsStateFromItsCurrentValue) {
  platform::ManualScheduler scheduler;
  VoiceBarState bar(scheduler, true);
  bar.setAppState(AppState::of(Kind::recognizing));
  auto model = makeModel(true, &bar);
  // The bar was already recognizing when the model was made, but even the current value is
  // delivered on the next turn, so the model starts as idle.
  EXPECT_EQ(model->appState().kind, Kind::idle);
  int changes = 0;
  QObject::connect(model.get(), &TutorialModel::changed, [&] { ++changes; });
  test::nextTurn();
  EXPECT_EQ(model->appState().kind, Kind::recognizing);
  bar.setShowBalloon(true);  // another field of the bar: the state is the same
  test::nextTurn();
  // The single change is the move from idle to recognizing. The balloon makes the bar report
  // again, and the model has to compare states to stay silent.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(makeModel()->appState().kind, Kind::idle) << "without a bar";
}

TEST_F(TutorialModelTest, ReplaceTryNeedsTheWholeFirstBoilerplateLine) {
  const QString line = QStringLiteral("Thank you for your continued support. This is □□□ from ○○○○○○.");
  EXPECT_TRUE(TutorialModel::sampleBoilerplate().startsWith(line + "\n\n"));
  // The byte count pins the whole boilerplate, including the part after the first line, which the
  // other checks do not look at.
  EXPECT_EQ(TutorialModel::sampleBoilerplate().toUtf8().size(), 182);
  struct Case {
    QString text;
    bool done;
  };
  const Case cases[] = {
      {line, true},
      {"Dear all,\n" + line + " and more", true},
      {line.left(line.size() - 1), false},
      {QStringLiteral("メールの定型文"), false},
      {QString(), false},
  };
  // A new model for each case is needed because the done flag is never cleared and one success
  // would carry over. The line counts anywhere in the text, but without its last character it does
  // not.
  for (const Case& c : cases) {
    auto model = makeModel();
    model->setReplaceText(c.text);
    model->checkReplaceTry();
    EXPECT_EQ(model->replaceTryDone(), c.done) << c.text.toStdString();
    model->setReplaceText(QString());
    model->checkReplaceTry();
    // Emptying the text leaves a success in place, and it does not turn a failure into one either.
    EXPECT_EQ(model->replaceTryDone(), c.done) << "never cleared";
  }
}

TEST_F(TutorialModelTest, RegisterSampleStoresTheRuleOnceAndNeverBeyondTwenty) {
  const QString registered =
      QStringLiteral("Registered. Click the box below, then press the shortcut and say “メールの定型文”.");
  const QString full = QStringLiteral("There are already 20 replacements, so this one cannot be added.");

  // Nothing stored, then undecodable data: the sample alone.
  for (const bool garbage : {false, true}) {
    if (garbage) defaults.setData(kRules, "not json");
    auto model = makeModel();
    model->registerSample();
    ASSERT_EQ(storedRules().size(), 1);
    EXPECT_EQ(storedRules()[0].with, TutorialModel::sampleBoilerplate());
    EXPECT_EQ(model->registerMessage(), registered);
    // The stored sample is removed so that the second pass starts from the undecodable data alone,
    // which is then overwritten by a list of one.
    defaults.removeObject(kRules);
  }

  storeRules(3, false);
  auto model = makeModel();
  model->registerSample();
  const QList<ReplacementEntry> four = storedRules();
  ASSERT_EQ(four.size(), 4);
  // With three rules of other triggers the sample is appended, so it sits at index 3.
  EXPECT_EQ(four[3].replace, TutorialModel::sampleTrigger);
  model->registerSample();
  const QList<ReplacementEntry> again = storedRules();
  ASSERT_EQ(again.size(), 4) << "pressed twice, still once";
  EXPECT_EQ(again[3].replace, TutorialModel::sampleTrigger);
  // The second press finds the trigger and replaces that entry, which keeps the count at four but
  // gives the rule a fresh identifier. Code that remembers a rule by its identifier would lose it
  // here.
  EXPECT_NE(again[3].id, four[3].id) << "a new identifier each time";

  storeRules(kReplacementListLimit, false);
  const QList<ReplacementEntry> twenty = storedRules();
  // The count is taken after the list was stored, so any difference later comes from
  // registerSample() itself.
  const int writes = defaults.writeCount();
  model->registerSample();
  EXPECT_EQ(model->registerMessage(), full);
  EXPECT_EQ(storedRules(), twenty);
  EXPECT_EQ(defaults.writeCount(), writes) << "nothing written";

  // The list is just as full as before, but the trigger is already in it at index 10. Replacing
  // adds nothing, so the limit does not apply and the sample is accepted.
  storeRules(kReplacementListLimit, true);
  const QList<ReplacementEntry> before = storedRules();
  model->registerSample();
  EXPECT_EQ(model->registerMessage(), registered);
  const QList<ReplacementEntry> after = storedRules();
  ASSERT_EQ(after.size(), kReplacementListLimit);
  for (int i = 0; i < after.size(); ++i) {
    if (i == kReplacementListLimit / 2) {
      EXPECT_EQ(after[i].replace, TutorialModel::sampleTrigger) << "replaced in place";
      EXPECT_EQ(after[i].with, TutorialModel::sampleBoilerplate());
    } else {
      // The other nineteen rules keep their place, their content and their identifiers.
      EXPECT_EQ(after[i], before[i]) << i;
    }
  }
}

TEST_F(TutorialModelTest, TheSelectionSourceReadsNothingOnceItsViewIsGone) {
  auto model = makeModel();
  TutorialSelectionSource& source = model->editSelection();
  EXPECT_EQ(source.selectedText(), std::nullopt) << "never set";
  auto* view = new QPlainTextEdit(QStringLiteral("one\ntwo three"));
  source.textView = view;
  EXPECT_EQ(source.selectedText(), std::nullopt) << "empty selection";
  QTextCursor cursor = view->textCursor();
  // The selection runs from position 1 up to but not including 8, that is "ne", the line break and
  // "two" with its space. Qt marks a paragraph break inside a selection with its own separator
  // character, so the source has to turn it into a plain line break.
  cursor.setPosition(1);
  cursor.setPosition(8, QTextCursor::KeepAnchor);
  view->setTextCursor(cursor);
  EXPECT_EQ(source.selectedText(), QStringLiteral("ne\ntwo ")) << "line breaks as \\n";
  // The source's pointer is not cleared by hand, so it has to notice by itself that the view is
  // gone. A plain pointer would be read after the delete.
  delete view;
  EXPECT_EQ(source.selectedText(), std::nullopt);
}

}  // namespace
}  // namespace sorvane
