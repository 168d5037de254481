/*
 * Builds the switches of two settings sections and keeps them in step with the store and the
 * desktop. A toggle first writes its new value to the shared defaults, then calls the owner's
 * closure if it has one, and last runs refresh() to show or hide the live preview row. Start at
 * login takes another path: it goes through the permission service and is read back afterwards,
 * since the desktop, not the store, holds that state.
 */
#include "src/ui/settings/GeneralSettingsView.h"

#include "src/ui/settings/SettingsForm.h"

#include <QCheckBox>
#include <QSignalBlocker>

namespace sorvane {

using settingsform::toggleRow;

GeneralSettingsView::GeneralSettingsView(const SettingsServices& services,
                                         std::function<void(bool)> onDockVisibilityChange,
                                         std::function<void()> onLivePreviewSettingsChange, QWidget* parent)
    : QWidget(parent),
      services_(services),
      appSettings_(services.defaults),
      onDockVisibilityChange_(std::move(onDockVisibilityChange)),
      onLivePreviewSettingsChange_(std::move(onLivePreviewSettingsChange)) {
  setObjectName(QStringLiteral("GeneralSettingsView"));
  // Without desktop permissions there is no service, and the login switch below stays unticked and
  // disabled.
  if (services.permissions) permissionService_ = std::make_unique<delivery::PermissionService>(*services.permissions);

  auto* pane = new QVBoxLayout(this);
  QFormLayout* behavior = settingsform::addSection(*pane, tr("App Behavior"), QStringLiteral("AppBehaviorSection"));
  QFormLayout* privacy = settingsform::addSection(*pane, tr("Privacy"), QStringLiteral("PrivacySection"));
  pane->addStretch(1);

  // Every initial value is set before any change handler is connected, so building the pane writes nothing.
  launchAtLogin_ = new QCheckBox(tr("Launch app at login"));
  launchAtLogin_->setChecked(permissionService_ && permissionService_->isLoginItemEnabled());
  launchAtLogin_->setEnabled(permissionService_ != nullptr);
  auto* settingsOnStartup = new QCheckBox(tr("Show settings on startup"));
  settingsOnStartup->setChecked(appSettings_.showSettingsPanelOnStartup());
  auto* showInDock = new QCheckBox(tr("Show app in Dock"));
  showInDock->setChecked(appSettings_.showInDock());
  auto* livePreview = new QCheckBox(tr("Live preview"));
  livePreview->setChecked(appSettings_.livePreviewEnabled());
  auto* usageStats = new QCheckBox(tr("Send anonymous usage statistics"));
  usageStats->setChecked(appSettings_.usageStatsEnabled());

  behavior->addRow(toggleRow(launchAtLogin_, tr("Open app automatically when your computer starts."),
                             QStringLiteral("LaunchAtLogin")));
  behavior->addRow(toggleRow(settingsOnStartup,
                             tr("Open this settings window when the app starts, so you can tell it is running."),
                             QStringLiteral("ShowSettingsOnStartup")));
  behavior->addRow(
      toggleRow(showInDock, tr("Display app in Dock for quick access."), QStringLiteral("ShowInDock")));
  livePreviewRow_ = toggleRow(livePreview,
                              tr("Show what you are saying in a small panel above the voice bar while recording."),
                              QStringLiteral("LivePreview"));
  behavior->addRow(livePreviewRow_);
  privacy->addRow(toggleRow(usageStats,
                            tr("Sends only metadata such as character counts and session times. Your voice and "
                               "dictated text are never included. Turning this off also discards any unsent "
                               "statistics."),
                            QStringLiteral("UsageStats")));
  // The row starts out hidden or visible according to the store; this must follow the creation of
  // livePreviewRow_, which refresh() uses unchecked.
  refresh();

  connect(launchAtLogin_, &QCheckBox::toggled, this, [this](bool on) {
    launchAtLoginChanged(on);
    refresh();
  });
  connect(settingsOnStartup, &QCheckBox::toggled, this, [this](bool on) {
    services_.defaults.setBool(QString::fromLatin1(SettingsKey::showSettingsPanelOnStartup), on);
    refresh();
  });
  connect(showInDock, &QCheckBox::toggled, this, [this](bool on) {
    // Written before the closure runs, so a closure that reads the setting sees the new value.
    services_.defaults.setBool(QString::fromLatin1(SettingsKey::showInDock), on);
    if (onDockVisibilityChange_) onDockVisibilityChange_(on);
    refresh();
  });
  connect(livePreview, &QCheckBox::toggled, this, [this](bool on) {
    services_.defaults.setBool(QString::fromLatin1(SettingsKey::livePreviewEnabled), on);
    if (onLivePreviewSettingsChange_) onLivePreviewSettingsChange_();
    refresh();
  });
  connect(usageStats, &QCheckBox::toggled, this, [this](bool on) {
    services_.defaults.setBool(QString::fromLatin1(SettingsKey::usageStatsEnabled), on);
    // The new consent is stored first; refreshUsageConsent may be unset, and then only the setting
    // changes.
    if (services_.refreshUsageConsent) services_.refreshUsageConsent();
    refresh();
  });
}

GeneralSettingsView::~GeneralSettingsView() = default;

// Either condition is enough: with a user hash but the parlet engine selected this returns true
// and the row is hidden. The engine is asked for at each call, so the answer can change while the
// pane is open.
bool GeneralSettingsView::isLivePreviewUnavailable() const {
  return !services_.hasUserHash() || appSettings_.engineKind() == EngineKind::parlet;
}

void GeneralSettingsView::launchAtLoginChanged(bool on) {
  if (!permissionService_) return;
  if (on) permissionService_->registerLoginItem();
  else permissionService_->unregisterLoginItem();
  // A change that failed leaves the login item as it was: show what the desktop now has, not what was asked.
  const QSignalBlocker blocker(launchAtLogin_);
  // Example: the user ticks the box, registering fails and isLoginItemEnabled() still gives false,
  // so the box returns to unticked. The blocker keeps that setChecked() from emitting
  // toggled(false), which would call this method again and unregister the item.
  launchAtLogin_->setChecked(permissionService_->isLoginItemEnabled());
}

// Hiding the row leaves the stored preview setting as it is, so the user's choice is back when the
// row returns.
void GeneralSettingsView::refresh() { livePreviewRow_->setVisible(!isLivePreviewUnavailable()); }

}  // namespace sorvane
