/*
 * Hands back the folder paths given at construction, which stay fixed for the object's life and
 * are not checked on disk.
 */
#pragma once
// Folders given by the test.

#include "platform/PlatformFolders.h"

namespace sorvane::platform {

class FakePlatformFolders final : public PlatformFolders {
 public:
  // Omitting the runtime folder means there is none, whereas a missing application support folder
  // has to be passed explicitly as nullopt.
  FakePlatformFolders(std::optional<QString> applicationSupport, QString home,
                      std::optional<QString> runtime = std::nullopt)
      : applicationSupport_(std::move(applicationSupport)), home_(std::move(home)), runtime_(std::move(runtime)) {}
  std::optional<QString> applicationSupportFolder() const override { return applicationSupport_; }
  QString homeFolder() const override { return home_; }
  std::optional<QString> runtimeFolder() const override { return runtime_; }

 private:
  std::optional<QString> applicationSupport_;
  QString home_;
  std::optional<QString> runtime_;
};

}  // namespace sorvane::platform
