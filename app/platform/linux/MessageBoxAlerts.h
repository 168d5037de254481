#pragma once
// Alerts as QMessageBox dialogs.
//
// Thread-safety: main thread only; needs a QApplication.

#include "platform/Alerts.h"

namespace sorvane::platform {

class MessageBoxAlerts final : public Alerts {
 public:
  int runModal(const Alert& alert) override;
};

}  // namespace sorvane::platform
