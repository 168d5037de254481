#pragma once
// The readings the leaf conditions compare: where the running program lies, the operating-system version, the
// memory size and the hardware model. `standard()` is this machine's (LinuxSystemInfo); tests pass a fake.

#include "kexcondition/KexConditionExport.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace halvo {

class KEXCONDITION_EXPORT SystemInfo {
 public:
  virtual ~SystemInfo();

  // The path of the running program's main bundle (the folder that holds the program when it is not in a bundle).
  virtual QString mainBundlePath() const = 0;
  // CFBundleShortVersionString of "<appPath>/Contents/Info.plist"; empty when the file or the entry is missing.
  virtual QString shortVersionOfApplication(const QString& appPath) const = 0;
  // "major.minor.patch".
  virtual QString osVersion() const = 0;
  // Physical memory in bytes; none when it cannot be read.
  virtual std::optional<uint64_t> memoryBytes() const = 0;
  // The hardware model text; none when it cannot be read.
  virtual std::optional<QString> model() const = 0;

  static const SystemInfo& standard();
};

}  // namespace halvo
