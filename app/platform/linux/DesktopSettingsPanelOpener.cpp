/*
 * Turns a settings panel into a program and page argument by way of a per-desktop table, and
 * starts that program detached. command() does the lookup without side effects; open() runs its
 * result for the desktop string given at construction.
 */
#include "platform/linux/DesktopSettingsPanelOpener.h"

#include <QProcess>

namespace sorvane::platform {

namespace {

struct DesktopTable {
  const char* desktop;  // a name in $XDG_CURRENT_DESKTOP
  const char* program;
  const char* microphone;  // page argument per panel; nullptr: the desktop has no such page
  const char* accessibility;
  const char* screenRecording;
  const char* keyboard;
};

constexpr DesktopTable kDesktops[] = {
    {"GNOME", "gnome-control-center", "microphone", "universal-access", nullptr, "keyboard"},
    {"KDE", "systemsettings", "kcm_pulseaudio", "kcm_access", nullptr, "kcm_keyboard"},
};

// A null result means the desktop has no page for the panel, as with screenRecording in both rows.
const char* pageOf(const DesktopTable& table, SettingsPanel panel) {
  switch (panel) {
    case SettingsPanel::microphone: return table.microphone;
    case SettingsPanel::accessibility: return table.accessibility;
    case SettingsPanel::screenRecording: return table.screenRecording;
    case SettingsPanel::keyboard: return table.keyboard;
  }
  return nullptr;
}

}  // namespace

std::optional<SettingsCommand> DesktopSettingsPanelOpener::command(const QString& currentDesktop,
                                                                   SettingsPanel panel) {
  // "ubuntu:GNOME" gives two names: "ubuntu" matches no row, then "GNOME" selects
  // gnome-control-center.
  const QStringList names = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
  for (const QString& name : names) {
    for (const DesktopTable& table : kDesktops) {
      if (name.compare(QLatin1String(table.desktop), Qt::CaseInsensitive) != 0) continue;
      const char* page = pageOf(table, panel);
      // The first known desktop decides: if it has no such page, later names are not tried.
      if (!page) return std::nullopt;
      return SettingsCommand{QString::fromLatin1(table.program), {QString::fromLatin1(page)}};
    }
  }
  return std::nullopt;
}

bool DesktopSettingsPanelOpener::open(SettingsPanel panel) {
  const std::optional<SettingsCommand> cmd = command(currentDesktop_, panel);
  if (!cmd) return false;
  // True means only that the program was started, not that the page appeared.
  return QProcess::startDetached(cmd->program, cmd->arguments);
}

}  // namespace sorvane::platform
