#pragma once
// A file manager for tests: records the files it was asked to show, in a list that the test may share with the
// managers it hands out.

#include "platform/FileManager.h"

#include <QStringList>

#include <memory>

namespace sorvane::platform {

class FakeFileManager final : public FileManager {
 public:
  std::shared_ptr<QStringList> shown = std::make_shared<QStringList>();

  void showItem(const QString& path) override { shown->append(path); }
};

}  // namespace sorvane::platform
