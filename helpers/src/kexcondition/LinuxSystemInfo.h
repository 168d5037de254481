#pragma once
// This machine's readings:
//   main bundle    the bundle of /proc/self/exe's real path (Common/Bundle)
//   app version    Contents/Info.plist through libplist
//   OS version     VERSION_ID of /etc/os-release (else /usr/lib/os-release), padded to three parts ("12" -> 12.0.0)
//   memory         online memory blocks in /sys/devices/system/memory x block_size_bytes, else MemTotal of
//                  /proc/meminfo
//   model          /sys/class/dmi/id/product_name, else /proc/device-tree/model
// The OS version is read once per instance (an installed upgrade takes effect at the next start of the program);
// memory and model are read at every call. The file locations are members so that tests can point them at a
// planted tree.

#include "kexcondition/SystemInfo.h"

#include <mutex>

namespace halvo {

class KEXCONDITION_EXPORT LinuxSystemInfo final : public SystemInfo {
 public:
  struct Paths {
    QString osRelease = QStringLiteral("/etc/os-release");
    QString osReleaseFallback = QStringLiteral("/usr/lib/os-release");
    QString memoryBlocks = QStringLiteral("/sys/devices/system/memory");
    QString meminfo = QStringLiteral("/proc/meminfo");
    QString dmiProductName = QStringLiteral("/sys/class/dmi/id/product_name");
    QString deviceTreeModel = QStringLiteral("/proc/device-tree/model");
  };

  LinuxSystemInfo() = default;
  explicit LinuxSystemInfo(Paths paths) : paths_(std::move(paths)) {}

  QString mainBundlePath() const override;
  QString shortVersionOfApplication(const QString& appPath) const override;
  QString osVersion() const override;
  std::optional<uint64_t> memoryBytes() const override;
  std::optional<QString> model() const override;

  // The online memory blocks' total, or none when the folder has no readable blocks.
  std::optional<uint64_t> memoryFromBlocks() const;
  std::optional<uint64_t> memoryFromMeminfo() const;
  // VERSION_ID read now, without the kept value.
  QString readOSVersion() const;

 private:
  Paths paths_;
  mutable std::once_flag osVersionOnce_;
  mutable QString osVersion_;
};

}  // namespace halvo
