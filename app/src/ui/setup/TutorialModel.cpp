/*
 * Drives the tutorial's steps, judges the practice texts and registers the sample rule. Every move
 * ends in setIndex(): goTo() first pushes the step being left onto the history, while back() pops
 * one without pushing. The text setters only store what was typed, so the page must call
 * checkEditTry() or checkReplaceTry() after an edit for a try step to count as done. Dictation
 * state arrives from the bar through a queued call, and isRecording() and statusText() read the
 * copy kept here.
 */
#include "src/ui/setup/TutorialModel.h"

#include "src/core/BulletList.h"
#include "src/core/TextLimits.h"
#include "src/core/TutorialPages.h"
#include "src/delivery/SelectionReader.h"

#include <QMetaObject>

namespace sorvane {

namespace {

QList<TutorialStep> stepList(bool full) {
  if (full) return allTutorialSteps();
  return {TutorialStep::welcome, TutorialStep::pushToTalk, TutorialStep::handsFree, TutorialStep::done};
}

// Leaves out doubleTap and the display name, so a single and a double press of one key count as
// the same key.
bool sameKey(const KeyBinding& a, const KeyBinding& b) {
  return a.keyCode == b.keyCode && a.modifierFlags == b.modifierFlags && a.isModifierOnly == b.isModifierOnly;
}

}  // namespace

const QString TutorialModel::sampleTrigger = QStringLiteral("メールの定型文");

// The bindings are read through appSettings_, so that member must stay declared before them.
TutorialModel::TutorialModel(bool fullList, VoiceBarState* barState, platform::UserDefaults& defaults,
                             QObject* parent)
    : QObject(parent),
      steps_(stepList(fullList)),
      editTryText_(QStringLiteral("牛乳と卵とパン")),
      appSettings_(defaults),
      pushBinding_(appSettings_.pushModeKeyBinding()),
      handsFreeBinding_(appSettings_.handsFreeKeyBinding()),
      barState_(barState) {
  if (!barState) return;
  // Queued with the model as context: a value arriving after the model is gone is dropped. The bar's current state
  // arrives the same way.
  connect(barState, &VoiceBarState::changed, this, &TutorialModel::followBarState, Qt::QueuedConnection);
  QMetaObject::invokeMethod(this, &TutorialModel::followBarState, Qt::QueuedConnection);
}

TutorialModel::~TutorialModel() = default;

void TutorialModel::followBarState() {
  // Once the bar is gone, the last state received stays.
  if (barState_) assign(appState_, barState_->appState());
}

// --- Navigation ------------------------------------------------------------------------------------------------------

bool TutorialModel::canAdvance() const {
  // next() does not consult this, so the caller must check it before moving on.
  switch (step()) {
    case TutorialStep::pushToTalk: return !pushToTalkText_.isEmpty();
    case TutorialStep::handsFree: return !handsFreeText_.isEmpty();
    default: return true;
  }
}

bool TutorialModel::canSkip() const { return index_ != 0 && !isLast(); }

void TutorialModel::next() {
  if (isLast()) {
    completed_ = true;
    if (onFinish) onFinish();
    return;
  }
  goTo(index_ + 1);
}

void TutorialModel::goTo(int target) {
  // Stores the step left, not the target: after showing 0, 1 and 3 the history is [0, 1], and
  // back() shows 1.
  history_.append(index_);
  setIndex(target);
}

void TutorialModel::setIndex(int position) {
  index_ = std::clamp(position, 0, int(steps_.size()) - 1);
  if (step() == TutorialStep::editTry) {
    delivery::SelectionReader::setSelectionOverride(
        [source = editSelection_] { return source->selectedText(); });
  } else {
    // Without this, a selection read on another step would still be answered from the practice
    // box.
    delivery::SelectionReader::setSelectionOverride(nullptr);
  }
  // Set before the signal, so that a listener already sees the tutorial as completed.
  if (isLast()) completed_ = true;
  emit changed();
}

void TutorialModel::back() {
  if (history_.isEmpty()) return;
  setIndex(history_.takeLast());
}

void TutorialModel::skip() {
  if (!canSkip()) return;
  goTo(int(tutorial::indexAfter(index_, steps_)));
}

// --- Texts -----------------------------------------------------------------------------------------------------------

QString TutorialModel::keyLabel(const KeyBinding& binding) {
  QString label = binding.displayName;
  // The instructions state the number of presses themselves, so a name such as "F5 (×2)" becomes
  // "F5".
  label.remove(QStringLiteral(" (×2)"));
  qsizetype from = 0;
  qsizetype to = label.size();
  const auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
  while (from < to && blank(label[from])) ++from;
  while (to > from && blank(label[to - 1])) --to;
  // A name made only of blanks leaves from equal to to, which gives an empty label.
  return label.mid(from, to - from);
}

QString TutorialModel::handsFreeInstruction() const {
  const QString key = keyLabel(handsFreeBinding_);
  // Tested before doubleTap because sameKey() ignores that flag: a key shared with push to talk
  // gets the text with a single press to stop, even when the hands-free binding is a double tap.
  if (sameKey(handsFreeBinding_, pushBinding_)) {
    //: Tutorial: hands-free instruction
    return tr("Press [%1] twice in a row to start recording. When you have finished speaking, press it once to "
              "stop.")
        .arg(key);
  }
  if (handsFreeBinding_.doubleTap) {
    //: Tutorial: hands-free instruction
    return tr("Press [%1] twice to start recording. When you have finished speaking, press it twice again to stop.")
        .arg(key);
  }
  //: Tutorial: hands-free instruction
  return tr("Press [%1] to start recording. When you have finished speaking, press it again to stop.").arg(key);
}

bool TutorialModel::isRecording(TutorialStep step) const {
  switch (step) {
    case TutorialStep::pushToTalk: return appState_.kind == AppState::Kind::recording;
    case TutorialStep::handsFree: return appState_.kind == AppState::Kind::handsFreeRecording;
    default: return false;
  }
}

std::optional<QString> TutorialModel::statusText(TutorialStep step) const {
  // Either kind of recording shows this on whatever step is asked about, ahead of the step's own
  // text; isRecording() instead ties each kind to its page.
  if (appState_.kind == AppState::Kind::recording || appState_.kind == AppState::Kind::handsFreeRecording) {
    //: Live preview placeholder
    return tr("Listening…");
  }
  //: Tutorial: status
  const QString waiting = tr("Waiting for input…");
  switch (step) {
    case TutorialStep::pushToTalk:
    case TutorialStep::handsFree: {
      const QString& text = step == TutorialStep::pushToTalk ? pushToTalkText_ : handsFreeText_;
      //: Tutorial: status
      return text.isEmpty() ? waiting : tr("The text went in. Continue with “Next”.");
    }
    case TutorialStep::editTry:
      //: Tutorial: status
      return editTryDone_ ? tr("It became a bullet list. Continue with “Next”.") : waiting;
    case TutorialStep::replaceTry:
      //: Tutorial: status
      if (replaceTryDone_) return tr("The boilerplate went in. Continue with “Next”.");
      // This step shows no waiting text, unlike the other practice steps.
      return std::nullopt;
    default: return std::nullopt;
  }
}

QString TutorialModel::sampleBoilerplate() {
  //: Tutorial: replacement boilerplate
  return tr("Thank you for your continued support. This is □□□ from ○○○○○○.\n\nI look forward to your reply.\n\n"
            "○○○○○○ Inc.\nDigital Innovation Office\n□□□ □□□");
}

// --- Try steps -------------------------------------------------------------------------------------------------------

void TutorialModel::checkEditTry() {
  // Done is kept once reached: later edits that break the list do not undo it.
  if (!editTryDone_ && looksLikeBulletList(editTryText_)) assign(editTryDone_, true);
}

void TutorialModel::checkReplaceTry() {
  if (replaceTryDone_) return;
  // The first line comes from the translated boilerplate, so it matches what registerSample()
  // stores in the same language. Text around it does no harm, but a change within it, such as a
  // filled-in blank, prevents the match.
  const QStringList lines = sampleBoilerplate().split(u'\n', Qt::SkipEmptyParts);
  // first() must not be called on an empty list, which a blank translation would give.
  if (lines.isEmpty()) return;
  if (replaceText_.contains(lines.first())) assign(replaceTryDone_, true);
}

void TutorialModel::registerSample() {
  const QString key = QString::fromLatin1(SettingsKey::replacementEntries);
  QList<ReplacementEntry> rules = normalizedReplacementEntries(appSettings_.readReplacementsJSON(key).value_or(
      QList<ReplacementEntry>{}));
  ReplacementEntry sample;
  sample.replace = sampleTrigger;
  sample.with = sampleBoilerplate();
  // Looking for the trigger before testing the limit lets a full list that already holds the
  // sample be updated in place, since its length does not grow.
  const auto same = std::find_if(rules.begin(), rules.end(), [](const ReplacementEntry& rule) {
    return rule.replace == sampleTrigger;
  });
  if (same != rules.end()) {
    *same = sample;
  } else if (rules.size() < kReplacementListLimit) {
    rules.append(sample);
  } else {
    //: Tutorial: replacement register full
    assign(registerMessage_, std::optional<QString>(
                                 tr("There are already %1 replacements, so this one cannot be added.")
                                     .arg(kReplacementListLimit)));
    // Leaves before the write, so the stored rules stay as they were.
    return;
  }
  // Written before the message, so the rule is already stored when changed() announces it.
  // Registering again in the same language gives an equal message, and assign() then sends no
  // signal.
  appSettings_.writeReplacementsJSON(normalizedReplacementEntries(rules), key);
  //: Tutorial: replacement registered
  assign(registerMessage_,
         std::optional<QString>(tr("Registered. Click the box below, then press the shortcut and say “%1”.")
                                    .arg(sampleTrigger)));
}

}  // namespace sorvane
