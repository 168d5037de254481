#pragma once
// The tutorial window's content: the page of the model's current step in a scroll area, and a footer with "Back",
// "Skip this one" and the main button ("Next", on the last step "Start dictating"), which Return presses while it is
// enabled. The page is rebuilt when the step changes; other changes of the model update the page in place, so the
// practice box keeps its caret and focus while the user types or dictates.
//
// Main thread only; `model` and `scheduler` (the slideshow's timer) must outlive the view.

#include "src/ui/setup/TutorialModel.h"
#include "src/ui/setup/TutorialTextEditor.h"

#include "platform/Scheduler.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

namespace sorvane {

class TutorialView : public QWidget {
  Q_OBJECT
 public:
  TutorialView(TutorialModel& model, QSize size, platform::Scheduler& scheduler, QWidget* parent = nullptr);

  QPushButton* backButton() const { return back_; }
  QPushButton* skipButton() const { return skip_; }
  QPushButton* mainButton() const { return main_; }
  // The page on screen.
  QWidget* page() const { return page_; }
  // The practice box of the page on screen, if it has one.
  TutorialTextEditor* practiceBox() const { return practiceBox_; }

 private:
  void modelChanged();
  void rebuildPage();
  void refresh();
  QWidget* buildPage(TutorialStep step);
  void addHeader(QVBoxLayout* layout, TutorialStep step, const QString& title);
  void addPractice(QVBoxLayout* layout, TutorialStep step, const QString& keyLabel);
  void addPracticeBox(QVBoxLayout* layout, TutorialStep step, const QString& placeholder, int height);
  void addStatusLine(QVBoxLayout* layout, TutorialStep step);

  TutorialModel& model_;
  platform::Scheduler& scheduler_;
  QScrollArea* scroll_;
  QPushButton* back_;
  QPushButton* skip_;
  QPushButton* main_;
  QPointer<QWidget> page_;
  int pageIndex_ = -1;
  // The parts of the page that follow the model while the step stays.
  QPointer<TutorialTextEditor> practiceBox_;
  QPointer<QLabel> keyCap_;
  QPointer<QLabel> status_;
  QPointer<QLabel> registerMessage_;
};

}  // namespace sorvane
