#pragma once
// What a settings pane needs, all fake and in memory: the store, a usage dashboard over a temporary file, one display,
// the permission platform (probe, settings pages, login items) and a manual clock.
//
//   class MyPaneTest : public ::testing::Test, protected test::SettingsFakes {};
//   const SettingsServices s = services(/*withUserHash=*/false);

#include "src/ui/settings/SettingsServices.h"
#include "platform/fake/FakeDisplays.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakePermissionProbe.h"
#include "platform/fake/FakeSettingsPanelOpener.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "UiFixture.h"

#include <QTemporaryDir>

namespace sorvane::test {

struct SettingsFakes {
  // With a user hash of 64 "a"s, or none. The panes' delayed saves run on `scheduler`.
  SettingsServices services(bool withUserHash = true) {
    SettingsServices s{defaults, dashboard, displays,
                       [withUserHash]() -> std::optional<QString> {
                         if (!withUserHash) return std::nullopt;
                         return QString(64, QLatin1Char('a'));
                       },
                       delivery::PermissionService::Platform{probe, panels, loginItems, scheduler}};
    s.scheduler = &scheduler;
    return s;
  }

  mutable platform::MemoryUserDefaults defaults;
  QTemporaryDir folder;
  UsageDashboardService dashboard{folder.filePath(QStringLiteral("usage-stats.json"))};
  platform::FakeDisplays displays{{displayA()}};
  platform::FakePermissionProbe probe;
  platform::FakeSettingsPanelOpener panels;
  platform::FakeLoginItems loginItems;
  platform::ManualScheduler scheduler;
};

}  // namespace sorvane::test
