#pragma once
// A failing system call or file operation: its errno and a readable text naming the operation and the object,
// e.g. "chmod /opt/sorvane/parlet: Operation not permitted".

#include <QString>

#include <cstring>

namespace sorvane::platform {

struct PlatformError {
  int errnoValue = 0;
  QString message;

  // "<what>: <strerror(errnoValue)>".
  static PlatformError fromErrno(int errnoValue, const QString& what) {
    return {errnoValue, what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errnoValue))};
  }
  bool operator==(const PlatformError&) const = default;
};

}  // namespace sorvane::platform
