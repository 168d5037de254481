#pragma once
// The state behind the "Getting Started" tutorial: the steps and the one on screen, the back stack, the practice
// texts, the two try steps' completion, a mirror of the voice bar's dictation state and the two shortcuts as they
// were when the tutorial opened. It decides when the user may go on, registers a sample replacement rule, and while
// the edit-try step is on screen makes its practice box the source of the selection that select-to-edit reads.
//
//   TutorialModel model(/*fullList=*/true, &barState, defaults);
//   model.onFinish = [&] { window->close(); };
//   model.next();                      // welcome -> push to talk
//   model.setPushToTalkText("hello");  // the practice box's binding
//   model.canAdvance();                // true
//
// Every change of a shown field signals `changed` (one signal for all of them). Main thread only; `defaults` must
// outlive the model.

#include "src/core/AppSettings.h"
#include "src/core/Types.h"
#include "src/ui/panels/VoiceBarState.h"
#include "src/ui/setup/TutorialSelectionSource.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sorvane {

namespace platform {
class UserDefaults;
}

class TutorialModel : public QObject {
  Q_OBJECT
 public:
  // The sample rule's trigger phrase.
  static const QString sampleTrigger;

  // `fullList`: all eight steps, else welcome, push to talk, hands-free and done. With `barState`, the dictation
  // state follows the bar's (delivered one event-loop turn later); without, it stays idle. The bindings are read
  // once from `defaults`, which also keeps the replacement rules.
  TutorialModel(bool fullList, VoiceBarState* barState, platform::UserDefaults& defaults, QObject* parent = nullptr);
  ~TutorialModel() override;

  const QList<TutorialStep>& steps() const { return steps_; }
  int index() const { return index_; }
  TutorialStep step() const { return steps_[index_]; }
  bool isLast() const { return index_ == steps_.size() - 1; }

  const QString& pushToTalkText() const { return pushToTalkText_; }
  const QString& handsFreeText() const { return handsFreeText_; }
  const QString& editTryText() const { return editTryText_; }
  const QString& replaceText() const { return replaceText_; }
  void setPushToTalkText(const QString& text) { assign(pushToTalkText_, text); }
  void setHandsFreeText(const QString& text) { assign(handsFreeText_, text); }
  void setEditTryText(const QString& text) { assign(editTryText_, text); }
  void setReplaceText(const QString& text) { assign(replaceText_, text); }

  const std::optional<QString>& registerMessage() const { return registerMessage_; }
  const AppState& appState() const { return appState_; }
  bool editTryDone() const { return editTryDone_; }
  bool replaceTryDone() const { return replaceTryDone_; }
  // The last step has been reached; never turns false again.
  bool completed() const { return completed_; }

  const KeyBinding& pushBinding() const { return pushBinding_; }
  const KeyBinding& handsFreeBinding() const { return handsFreeBinding_; }
  // The edit-try box hands its text view to this source.
  TutorialSelectionSource& editSelection() { return *editSelection_; }

  // Called by next() on the last step.
  std::function<void()> onFinish;

  // --- Navigation ---
  // False on push to talk and hands-free while their practice text is empty; true everywhere else.
  bool canAdvance() const;
  // Neither the first nor the last step.
  bool canSkip() const;
  // On the last step: marks the tutorial completed and calls onFinish. Otherwise goes to the next step.
  void next();
  // Remembers the step on screen for back(), then shows `target`.
  void goTo(int target);
  // Shows `position` (clamped to the list); installs the selection override on the edit-try step and removes it
  // on every other step; reaching the last step completes the tutorial.
  void setIndex(int position);
  // Returns to the step remembered last; nothing without one.
  void back();
  // When canSkip(): goes to the next step, past a demo's try step.
  void skip();

  // --- Texts of the pages ---
  // The binding's name without " (×2)", trimmed of spaces and tabs.
  static QString keyLabel(const KeyBinding& binding);
  QString handsFreeInstruction() const;
  // The key cap of the push-to-talk or hands-free page lights while its kind of dictation runs.
  bool isRecording(TutorialStep step) const;
  std::optional<QString> statusText(TutorialStep step) const;
  // The sample rule's replacement: boilerplate with blanks for the user's name and company.
  static QString sampleBoilerplate();

  // --- Try steps ---
  // The edit-try page's check after an edit: sets editTryDone once the text reads as a bullet list.
  void checkEditTry();
  // Sets replaceTryDone once the practice text holds the boilerplate's first line.
  void checkReplaceTry();
  // Stores the sample rule (in place of an earlier rule with its trigger, else appended while fewer than 20 exist)
  // and sets registerMessage to the outcome.
  void registerSample();

 signals:
  void changed();

 private:
  template <class T>
  void assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    emit changed();
  }
  void followBarState();

  const QList<TutorialStep> steps_;
  int index_ = 0;
  QString pushToTalkText_;
  QString handsFreeText_;
  QString editTryText_;
  QString replaceText_;
  std::optional<QString> registerMessage_;
  AppState appState_ = AppState::of(AppState::Kind::idle);
  bool editTryDone_ = false;
  bool replaceTryDone_ = false;
  bool completed_ = false;
  QList<int> history_;
  AppSettings appSettings_;
  KeyBinding pushBinding_;
  KeyBinding handsFreeBinding_;
  // Shared with the installed selection override, which may outlive the model.
  std::shared_ptr<TutorialSelectionSource> editSelection_ = std::make_shared<TutorialSelectionSource>();
  QPointer<VoiceBarState> barState_;
};

}  // namespace sorvane
