#pragma once
// Folders given by the test.

#include "platform/PlatformFolders.h"

namespace sorvane::platform {

class FakePlatformFolders final : public PlatformFolders {
 public:
  FakePlatformFolders(std::optional<QString> applicationSupport, QString home)
      : applicationSupport_(std::move(applicationSupport)), home_(std::move(home)) {}
  std::optional<QString> applicationSupportFolder() const override { return applicationSupport_; }
  QString homeFolder() const override { return home_; }

 private:
  std::optional<QString> applicationSupport_;
  QString home_;
};

}  // namespace sorvane::platform
