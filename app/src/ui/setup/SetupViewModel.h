#pragma once
// The setup wizard's state: the pages and the page shown. The first page shown is the one after
// setup.completedPage. Finishing the last page stores setup as completed. Main thread only.

#include "src/core/Types.h"

#include <QObject>

namespace sorvane {

namespace platform {
class UserDefaults;
}

class SetupViewModel : public QObject {
  Q_OBJECT
 public:
  // `defaults` must outlive the model.
  explicit SetupViewModel(platform::UserDefaults& defaults, QObject* parent = nullptr);

  SetupPage currentPage() const { return currentPage_; }
  // Stores setup.isCompleted true.
  void markCompleted();

 private:
  platform::UserDefaults& defaults_;
  SetupPage currentPage_ = SetupPage::welcome;
};

}  // namespace sorvane
