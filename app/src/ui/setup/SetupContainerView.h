#pragma once
// The setup wizard's content: the current page of the model (welcome alone and centred; the others in a column
// beside their illustration), rebuilt whenever the model changes. Every button calls the model; Return presses the
// page's large button while it is enabled. Main thread only.

#include "src/ui/setup/SetupViewModel.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace sorvane {

class SetupContainerView : public QWidget {
  Q_OBJECT
 public:
  // `model` must outlive the view.
  explicit SetupContainerView(SetupViewModel& model, QWidget* parent = nullptr);

  // The page's large button (Continue or Finish).
  QPushButton* primaryButton() const { return primary_; }

 private:
  void rebuild();
  QWidget* buildPage(QWidget* parent);
  QWidget* permissionCard(const QString& heading, const QString& text, bool granted, bool polling,
                          QWidget* action, QWidget* parent);

  SetupViewModel& model_;
  QPointer<QWidget> content_;
  QPointer<QPushButton> primary_;
};

}  // namespace sorvane
