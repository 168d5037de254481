#include "src/ui/setup/SetupViewModel.h"

#include "src/core/AppSettings.h"
#include "src/core/SetupState.h"
#include "platform/UserDefaults.h"

namespace sorvane {

SetupViewModel::SetupViewModel(platform::UserDefaults& defaults, QObject* parent)
    : QObject(parent), defaults_(defaults) {
  const QList<SetupPage> pages = allSetupPages();
  const int64_t completed = SetupState(defaults).completedPage();
  for (SetupPage page : pages) {
    if (static_cast<int64_t>(page) > completed) {
      currentPage_ = page;
      break;
    }
    currentPage_ = page;
  }
}

void SetupViewModel::markCompleted() {
  defaults_.setBool(QString::fromLatin1(SettingsKey::setupIsCompleted), true);
}

}  // namespace sorvane
