#pragma once
// Alerts that records what was shown and answers with a button the test picks.

#include "platform/Alerts.h"

#include <vector>

namespace sorvane::platform {

class FakeAlerts final : public Alerts {
 public:
  std::vector<Alert> shown;
  int answer = 1;

  int runModal(const Alert& alert) override {
    shown.push_back(alert);
    return answer;
  }
};

}  // namespace sorvane::platform
