#pragma once
// The sink that writes each line to standard error (one write(2) per line).

#include "HalvoLog/LogSink.h"

#include <memory>

namespace halvo {

class ConsoleLogSink final : public LogSink {
 public:
  static std::shared_ptr<ConsoleLogSink> sharedInstance();

  explicit ConsoleLogSink(int fd = 2) : fd_(fd) {}

 protected:
  void writeLine(const LogMessage& message, const QString& line) override;

 private:
  int fd_;
};

}  // namespace halvo
