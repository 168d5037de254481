#pragma once
// The settings window's content: a sidebar of the seven tabs beside the pane of the selected one. The pane is built
// anew from the store each time its tab is selected (so a value changed elsewhere shows at the next selection) and
// carries the tab's title. The closures lead to the window's owner; an unset one drops its event. Main thread only.

#include "src/ui/settings/SettingsServices.h"
#include "src/ui/settings/SettingsState.h"
#include "src/ui/settings/SettingsTab.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QScrollArea;

namespace sorvane {

class SettingsView : public QWidget {
  Q_OBJECT
 public:
  struct Closures {
    std::function<void(bool)> onDockVisibilityChange;
    std::function<void()> onGlossaryChange;
    std::function<void()> onLivePreviewSettingsChange;
    std::function<void(bool)> onWakeWordChanged;
    std::function<void()> onPreRollChanged;
  };

  // `state` and `services` must outlive the view. Starts on the General tab.
  SettingsView(SettingsState& state, const SettingsServices& services, Closures closures, QWidget* parent = nullptr);

  SettingsTab selectedTab() const { return selectedTab_; }
  void selectTab(SettingsTab tab);
  // The pane of the selected tab.
  QWidget* pane() const { return pane_; }
  QListWidget* sidebar() const { return sidebar_; }

 private:
  QWidget* makePane(SettingsTab tab);

  SettingsState& state_;
  const SettingsServices services_;  // a copy: the window may outlive its controller until deleteLater() runs
  Closures closures_;
  SettingsTab selectedTab_ = SettingsTab::general;
  QListWidget* sidebar_ = nullptr;
  QLabel* paneTitle_ = nullptr;
  QScrollArea* paneArea_ = nullptr;
  QWidget* pane_ = nullptr;
};

}  // namespace sorvane
