#pragma once
// LogExportReader that returns a prepared result and remembers what it was asked, for tests.

#include "platform/LogExportReader.h"

namespace sorvane::platform {

class FakeLogExportReader final : public LogExportReader {
 public:
  explicit FakeLogExportReader(LogReadResult result = {}) : result_(std::move(result)) {}

  LogReadResult read(const QString& subsystem, std::chrono::minutes window) override {
    ++calls;
    lastSubsystem = subsystem;
    lastWindow = window;
    return result_;
  }

  void setResult(LogReadResult result) { result_ = std::move(result); }

  int calls = 0;
  QString lastSubsystem;
  std::chrono::minutes lastWindow{0};

 private:
  LogReadResult result_;
};

}  // namespace sorvane::platform
