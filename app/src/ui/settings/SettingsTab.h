#pragma once
// The settings window's tabs in sidebar order, with their raw values, titles and sidebar icons.

#include <QIcon>
#include <QList>
#include <QString>

#include <optional>

namespace sorvane {

enum class SettingsTab { general, dictation, transcription, presets, replacements, usage, acknowledgements };

// All seven in sidebar order.
QList<SettingsTab> allSettingsTabs();
// "General", "Dictation", … "Acknowledgements".
QString rawValue(SettingsTab tab);
// Exactly one of the seven raw values, else none.
std::optional<SettingsTab> settingsTabFromRawValue(const QString& raw);
// The translated title ("Open Source Licenses" for the acknowledgements).
QString title(SettingsTab tab);
// The tab's symbol from the application's icon resources.
QIcon sidebarIcon(SettingsTab tab);

}  // namespace sorvane
