#pragma once
// The Usage tab: a read-only dashboard of the statistics kept on this computer (saved time, total characters,
// characters per minute, streak, average per dictation, this week's characters per day as bars, the applications
// dictated into most), from one UsageDashboardService snapshot per computation. The content is built anew at every
// change SettingsState announces: a new appearance token (each show of the window) and each write of the picker
// flag (each dictation-state change). When usage statistics are not shared, a note says that the figures stay on
// this computer. Writes nothing. Main thread only.
//
// A snapshot waits for the dashboard's lock, which record() holds only while it updates the figures in memory and
// encodes them; the file write happens on the dashboard's writer thread.

#include "src/core/AppSettings.h"
#include "src/core/UsageDashboardService.h"
#include "src/ui/settings/SettingsState.h"

#include <QWidget>

class QVBoxLayout;

namespace sorvane {

class UsageSettingsView : public QWidget {
  Q_OBJECT
 public:
  // `dashboard`, `state` and `defaults` must outlive the pane.
  UsageSettingsView(UsageDashboardService& dashboard, SettingsState& state, platform::UserDefaults& defaults,
                    QWidget* parent = nullptr);

  // Usage statistics are shared: consent was asked and sharing is on.
  bool isSharing() const;
  // How many times the content was built.
  int builds() const { return builds_; }

 private:
  void rebuild();
  QWidget* buildContent(const LocalUsageSnapshot& snapshot);

  UsageDashboardService& dashboard_;
  SettingsState& state_;
  AppSettings appSettings_;
  QVBoxLayout* layout_ = nullptr;
  QWidget* content_ = nullptr;
  int builds_ = 0;
};

}  // namespace sorvane
