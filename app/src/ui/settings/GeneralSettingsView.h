#pragma once
// The General tab: start at login, settings at start-up, the taskbar entry, the live preview and the usage
// statistics. Built from the store each time the tab is selected; each switch writes its setting the moment it
// changes (building the pane writes nothing), then calls its closure. Main thread only.

#include "src/core/AppSettings.h"
#include "src/delivery/PermissionService.h"
#include "src/ui/settings/SettingsServices.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;

namespace sorvane {

class GeneralSettingsView : public QWidget {
  Q_OBJECT
 public:
  // `services` must outlive the pane.
  GeneralSettingsView(const SettingsServices& services, std::function<void(bool)> onDockVisibilityChange,
                      std::function<void()> onLivePreviewSettingsChange, QWidget* parent = nullptr);
  ~GeneralSettingsView() override;

  // Hidden without a device user hash, and while the store selects the local engine.
  bool isLivePreviewUnavailable() const;

 private:
  void launchAtLoginChanged(bool on);
  // Re-evaluates what depends on the store (the live preview row).
  void refresh();

  const SettingsServices& services_;
  AppSettings appSettings_;
  std::unique_ptr<delivery::PermissionService> permissionService_;
  std::function<void(bool)> onDockVisibilityChange_;
  std::function<void()> onLivePreviewSettingsChange_;
  QCheckBox* launchAtLogin_ = nullptr;
  QWidget* livePreviewRow_ = nullptr;
};

}  // namespace sorvane
