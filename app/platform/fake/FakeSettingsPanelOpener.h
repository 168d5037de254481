#pragma once
// SettingsPanelOpener that records the panels asked for.

#include "platform/SettingsPanelOpener.h"

#include <vector>

namespace sorvane::platform {

class FakeSettingsPanelOpener final : public SettingsPanelOpener {
 public:
  std::vector<SettingsPanel> opened;
  bool succeeds = true;

  bool open(SettingsPanel panel) override {
    opened.push_back(panel);
    return succeeds;
  }
};

}  // namespace sorvane::platform
