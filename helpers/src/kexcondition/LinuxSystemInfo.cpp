/*
 * Reads the facts that conditions compare against from the bundle and from small system files.
 * Each reading tries a preferred source and, for the OS version, memory and model, falls back to a
 * second one. Missing memory or model readings come back as no value rather than as an error. The
 * OS version is kept after its first reading, guarded by a once flag, so concurrent callers share
 * one result.
 */
#include "kexcondition/LinuxSystemInfo.h"

#include "Common/Bundle.h"
#include "Common/FileDescriptor.h"
#include "Common/HalvoText.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace halvo {

SystemInfo::~SystemInfo() = default;

// One instance serves the whole process, so its kept OS version is shared by every user of the
// standard readings.
const SystemInfo& SystemInfo::standard() {
  static const LinuxSystemInfo info;
  return info;
}

namespace {

// A small system file (sysfs, procfs, os-release): at most its first 64 KiB. Plain system calls, as conditions
// read these files at every evaluation.
std::optional<QByteArray> readSmall(const QString& path) {
  // O_NONBLOCK keeps the open from waiting should the path be a FIFO, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  const FileDescriptor fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) return std::nullopt;
  QByteArray bytes;
  if (readUpTo(fd.get(), 64 * 1024, bytes) != 0) return std::nullopt;
  return bytes;
}

// Device-tree strings end in a NUL byte, which trimmed() does not count as whitespace, so trailing
// NULs are cut before the conversion.
QString trimmedText(const QByteArray& bytes) {
  QByteArray b = bytes;
  while (!b.isEmpty() && (b.back() == '\0' || b.back() == '\n' || b.back() == ' ')) b.chop(1);
  return QString::fromUtf8(b).trimmed();
}

}  // namespace

QString LinuxSystemInfo::mainBundlePath() const { return Bundle::main().bundlePath(); }

// A version that is missing or not stored as a string gives a null text.
QString LinuxSystemInfo::shortVersionOfApplication(const QString& appPath) const {
  const QVariant v = Bundle(appPath).infoValue(QStringLiteral("CFBundleShortVersionString"));
  return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QString LinuxSystemInfo::osVersion() const {
  std::call_once(osVersionOnce_, [this] { osVersion_ = readOSVersion(); });
  return osVersion_;
}

QString LinuxSystemInfo::readOSVersion() const {
  std::optional<QByteArray> text = readSmall(paths_.osRelease);
  // The fallback is for an unreadable first file; one that reads but lacks VERSION_ID does not
  // lead here.
  if (!text) text = readSmall(paths_.osReleaseFallback);
  QString versionId;
  if (text) {
    // There is no break, so the last VERSION_ID line wins.
    for (const QByteArray& line : text->split('\n')) {
      if (!line.startsWith("VERSION_ID=")) continue;
      versionId = QString::fromUtf8(line.mid(11)).trimmed();
      if (versionId.size() >= 2 && (versionId.front() == u'"' || versionId.front() == u'\'') &&
          versionId.back() == versionId.front()) {
        versionId = versionId.mid(1, versionId.size() - 2);
      }
    }
  }
  // Parts become integers: VERSION_ID="22.04" loses its quotes, splits into 22 and 04, and gives
  // "22.4.0". Parts after the third are dropped.
  const QStringList parts = versionId.split(u'.');
  int64_t numbers[3] = {0, 0, 0};
  for (int i = 0; i < 3 && i < parts.size(); ++i) numbers[i] = HalvoText::leadingInteger(parts[i]);
  return QStringLiteral("%1.%2.%3").arg(numbers[0]).arg(numbers[1]).arg(numbers[2]);
}

std::optional<uint64_t> LinuxSystemInfo::memoryFromBlocks() const {
  const std::optional<QByteArray> sizeText = readSmall(paths_.memoryBlocks + QStringLiteral("/block_size_bytes"));
  if (!sizeText) return std::nullopt;
  bool ok = false;
  // The kernel writes this size in hexadecimal without a prefix: "8000000" is 134217728 bytes, or
  // 128 MiB, so 64 online blocks make 8 GiB.
  const uint64_t blockSize = trimmedText(*sizeText).toULongLong(&ok, 16);
  if (!ok || blockSize == 0) return std::nullopt;
  const QStringList blocks =
      QDir(paths_.memoryBlocks).entryList({QStringLiteral("memory*")}, QDir::Dirs | QDir::NoDotAndDotDot);
  uint64_t online = 0;
  for (const QString& block : blocks) {
    const std::optional<QByteArray> state = readSmall(paths_.memoryBlocks + u'/' + block + QStringLiteral("/online"));
    // A block whose state cannot be read is not counted.
    if (state && trimmedText(*state) == u"1") ++online;
  }
  // No value rather than zero, so that memoryBytes() goes on to meminfo.
  if (online == 0) return std::nullopt;
  return online * blockSize;
}

std::optional<uint64_t> LinuxSystemInfo::memoryFromMeminfo() const {
  const std::optional<QByteArray> text = readSmall(paths_.meminfo);
  if (!text) return std::nullopt;
  for (const QByteArray& line : text->split('\n')) {
    if (!line.startsWith("MemTotal:")) continue;
    // "MemTotal:  16384 kB" leaves "16384 kB" after the nine-character label; the first field
    // times 1024 gives 16777216 bytes. value(0) yields an empty text when nothing follows the
    // label, and the conversion then fails.
    const QList<QByteArray> fields = line.mid(9).simplified().split(' ');
    bool ok = false;
    const uint64_t kib = fields.value(0).toULongLong(&ok);
    if (ok) return kib * 1024;
  }
  return std::nullopt;
}

// Blocks come first because MemTotal leaves out memory the kernel reserves and so falls below the
// installed amount.
std::optional<uint64_t> LinuxSystemInfo::memoryBytes() const {
  if (auto blocks = memoryFromBlocks()) return blocks;
  return memoryFromMeminfo();
}

std::optional<QString> LinuxSystemInfo::model() const {
  for (const QString& path : {paths_.dmiProductName, paths_.deviceTreeModel}) {
    if (const std::optional<QByteArray> bytes = readSmall(path)) {
      const QString text = trimmedText(*bytes);
      // A blank name counts as missing, so the next source is tried.
      if (!text.isEmpty()) return text;
    }
  }
  return std::nullopt;
}

}  // namespace halvo
