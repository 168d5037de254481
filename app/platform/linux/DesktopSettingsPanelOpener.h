#pragma once
// Opens settings pages through the desktop's own settings program: xdg-open knows no settings scheme, so a table
// per desktop (named by $XDG_CURRENT_DESKTOP) gives a program and fixed arguments, started without a shell. On
// desktops the table does not know, nothing is started.
//
// Thread-safety: main thread only.

#include "platform/SettingsPanelOpener.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace sorvane::platform {

struct SettingsCommand {
  QString program;
  QStringList arguments;
  bool operator==(const SettingsCommand&) const = default;
};

class DesktopSettingsPanelOpener final : public SettingsPanelOpener {
 public:
  // `currentDesktop` is a value of $XDG_CURRENT_DESKTOP (colon-separated names); by default the environment's.
  explicit DesktopSettingsPanelOpener(QString currentDesktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP"))
      : currentDesktop_(std::move(currentDesktop)) {}

  bool open(SettingsPanel panel) override;

  // The command that shows `panel` on `currentDesktop`, if the desktop has such a page.
  static std::optional<SettingsCommand> command(const QString& currentDesktop, SettingsPanel panel);

 private:
  QString currentDesktop_;
};

}  // namespace sorvane::platform
