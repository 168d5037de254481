/*
 * Keeps the fixed facts of each settings tab in one switch, from which the raw value, the
 * translated title and the icon path are all read. The list of tabs gives the order and is also
 * what the lookup by raw value searches.
 */
#include "src/ui/settings/SettingsTab.h"

#include <QCoreApplication>

// Q_INIT_RESOURCE declares a function of the global namespace, so this helper has to stay outside
// sorvane.
static void registerSettingsIcons() { Q_INIT_RESOURCE(icons); }

namespace sorvane {

namespace {

struct TabInfo {
  const char* raw;
  const char* title;
  const char* icon;
};

// The titles are only marked for translation here; title() looks them up under the same "Settings
// tab" context at each call. Raw values are not translated, and for the acknowledgements the two
// texts differ.
TabInfo info(SettingsTab tab) {
  switch (tab) {
    case SettingsTab::general: return {"General", QT_TRANSLATE_NOOP("Settings tab", "General"), "general"};
    case SettingsTab::dictation: return {"Dictation", QT_TRANSLATE_NOOP("Settings tab", "Dictation"), "dictation"};
    case SettingsTab::transcription:
      return {"Transcription", QT_TRANSLATE_NOOP("Settings tab", "Transcription"), "transcription"};
    case SettingsTab::presets: return {"Presets", QT_TRANSLATE_NOOP("Settings tab", "Presets"), "presets"};
    case SettingsTab::replacements:
      return {"Replacements", QT_TRANSLATE_NOOP("Settings tab", "Replacements"), "replacements"};
    case SettingsTab::usage: return {"Usage", QT_TRANSLATE_NOOP("Settings tab", "Usage"), "usage"};
    case SettingsTab::acknowledgements:
      return {"Acknowledgements", QT_TRANSLATE_NOOP("Settings tab", "Open Source Licenses"), "acknowledgements"};
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return {"General", "General", "general"};
}

}  // namespace

// The position in this list is also the sidebar row in SettingsView. A tab left out here would
// have no row and would not be found by settingsTabFromRawValue.
QList<SettingsTab> allSettingsTabs() {
  return {SettingsTab::general,      SettingsTab::dictation, SettingsTab::transcription,   SettingsTab::presets,
          SettingsTab::replacements, SettingsTab::usage,     SettingsTab::acknowledgements};
}

QString rawValue(SettingsTab tab) { return QString::fromLatin1(info(tab).raw); }

// The comparison is case-sensitive: "Usage" is found, "usage" is not.
std::optional<SettingsTab> settingsTabFromRawValue(const QString& raw) {
  for (SettingsTab tab : allSettingsTabs())
    if (rawValue(tab) == raw) return tab;
  return std::nullopt;
}

QString title(SettingsTab tab) { return QCoreApplication::translate("Settings tab", info(tab).title); }

QIcon sidebarIcon(SettingsTab tab) {
  registerSettingsIcons();
  return QIcon(QStringLiteral(":/icons/settings/%1.svg").arg(QLatin1String(info(tab).icon)));
}

}  // namespace sorvane
