/*
 * Extracts a zip archive in two passes over one minizip handle. survey() first turns the headers
 * into a list of entries and refuses the archive for a bad name, a bad link target or an exceeded
 * limit, before anything is written. Extractor then walks the archive again in step with that
 * list, below an open descriptor of the destination and without following links. Files and links
 * are made under temporary names and renamed into place, and stored folder modes are set last.
 * After a failure, a destination folder made by this call is removed again.
 */
#include "Common/SafeUnzip.h"

#include "Common/FileDescriptor.h"
#include "Common/ProcessUmask.h"
#include "Common/TreeRemoval.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <minizip/unzip.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvo {
namespace {

constexpr size_t kBufferSize = 1 << 20;
constexpr size_t kMaxNameSize = 65535;  // the zip format's limit
// Host numbers from the high byte of the "version made by" field. For these two, the upper 16 bits
// of the external attributes are taken as a Unix mode.
constexpr int kHostUnix = 3;
constexpr int kHostDarwin = 19;
constexpr unsigned long kDosDirectoryAttribute = 0x10;

enum class Kind { File, Folder, Link };

// One archive entry as describe() checked it. Components may be empty, as for "./", which means
// the destination itself; run() skips such entries.
struct Entry {
  std::string name;                     // as stored, for messages
  std::vector<std::string> components;  // without "" and "."
  Kind kind = Kind::File;
  mode_t permissions = 0;  // 0: none stored
  tm_unz date{};
  // The declared size: survey() adds it up for the limits, and copyData() holds the real data to
  // exactly this length.
  uint64_t size = 0;
  std::string linkTarget;
};

HalvoError refused(const QString& why) { return HalvoError::initError(HalvoError::kCode, why); }

// A name for a message: control characters written as \xNN, so that a hostile name cannot cut or forge a log line.
QString shown(const std::string& bytes) {
  std::string printable;
  printable.reserve(bytes.size());
  for (const char c : bytes) {
    // char may be signed; without the cast, bytes from 0x80 up could be negative and count as
    // control characters.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      printable += "\\x";
      printable += kHex[u >> 4];
      printable += kHex[u & 0xf];
    } else {
      printable += c;
    }
  }
  // Bytes that are not UTF-8 turn into replacement characters here, so the result is for messages
  // and not for system calls.
  return QString::fromUtf8(printable.data(), static_cast<qsizetype>(printable.size()));
}

bool isControl(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x20 || u == 0x7f;
}

// The name as a C string for an *at call: no value when it holds a NUL byte (C would see a shorter name) or is
// longer than a file name may be.
const char* atName(const std::string& name) {
  // The result points into the given string and lasts only as long as that string is unchanged.
  if (name.empty() || name.size() > NAME_MAX || std::strlen(name.c_str()) != name.size()) return nullptr;
  return name.c_str();
}

struct ZipCloser {
  void operator()(void* zip) const { unzClose(zip); }
};
using ZipHandle = std::unique_ptr<void, ZipCloser>;

// Empty parts are kept: "a//b/" gives "a", "", "b" and "". The callers skip them.
std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    // When no slash is left, find() returns npos, the largest size_t, and min() turns it into the
    // end of the path.
    const size_t end = std::min(path.find('/', start), path.size());
    parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Checks a name and returns its components (without empty and "." ones).
HalvoExpected<std::vector<std::string>> nameComponents(const std::string& name, const UnzipLimits& limits) {
  // This also catches NUL, so a name that C calls would see cut short is refused here.
  if (std::any_of(name.begin(), name.end(), isControl)) {
    return fail(refused(QStringLiteral("Entry name with a control character: ") + shown(name)));
  }
  if (!name.empty() && name.front() == '/') return fail(refused(QStringLiteral("Absolute entry name ") + shown(name)));
  std::vector<std::string> components;
  for (std::string& part : split(name)) {
    if (part.empty() || part == ".") continue;
    // Refused even where the path would stay inside, as in "a/../b".
    if (part == "..") return fail(refused(QStringLiteral("Entry name with \"..\": ") + shown(name)));
    if (part.size() > NAME_MAX) {
      return fail(refused(QStringLiteral("Entry name with a component longer than %1 bytes: ").arg(NAME_MAX) + shown(name)));
    }
    components.push_back(std::move(part));
  }
  // The last component counts too: with a limit of 2, "a/b/c" is refused.
  if (components.size() > limits.maxDepth) {
    return fail(refused(QStringLiteral("Entry nested deeper than %1 folders: ").arg(limits.maxDepth) + shown(name)));
  }
  return components;
}

// A link's target must stay inside: ".." may climb the link's own folders (which are real folders, created without
// following links) but not a component the target named before, which could itself be a link.
HalvoExpected<void> checkLinkTarget(const Entry& entry) {
  const std::string& target = entry.linkTarget;
  auto bad = [&](const QString& why) {
    return fail(refused(QStringLiteral("Link ") + shown(entry.name) + QStringLiteral(" -> ") + shown(target) +
                        QStringLiteral(": ") + why));
  };
  if (target.empty()) return bad(QStringLiteral("empty target"));
  if (target.find('\0') != std::string::npos) return bad(QStringLiteral("NUL in target"));
  if (target.front() == '/') return bad(QStringLiteral("absolute target"));
  // describe() refuses a link without components before calling this, or the subtraction would
  // wrap. For the link "a/b/l" depth starts at 2, so "../../x" passes, and the third ".." of
  // "../../../x" finds depth 0 and is refused.
  size_t depth = entry.components.size() - 1;
  size_t named = 0;
  for (const std::string& part : split(target)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (named > 0) return bad(QStringLiteral("\"..\" after a named component"));
      if (depth == 0) return bad(QStringLiteral("points outside the folder"));
      --depth;
    } else {
      ++named;
    }
  }
  return {};
}

HalvoError zipError(int code, const QString& what, const Entry* entry = nullptr) {
  QString message = QStringLiteral("%1 failed (minizip %2)").arg(what).arg(code);
  if (entry) message += QStringLiteral(": ") + shown(entry->name);
  return HalvoError::initError(HalvoError::kCode, message);
}

HalvoExpected<std::string> readSmallEntry(unzFile zip, const Entry& entry, size_t limit) {
  if (int rc = unzOpenCurrentFile(zip); rc != UNZ_OK) return fail(zipError(rc, QStringLiteral("open entry"), &entry));
  // One byte more than the limit: if it gets filled, the data is too long, and the rest need not
  // be read.
  std::string data(limit + 1, '\0');
  size_t got = 0;
  int n = 0;
  while (got < data.size() &&
         (n = unzReadCurrentFile(zip, data.data() + got, static_cast<unsigned>(data.size() - got))) > 0) {
    got += static_cast<size_t>(n);
  }
  // Closed before any check so that no branch leaves the entry open. minizip reports a CRC
  // mismatch through this call, and only for an entry read to its end, so the length is judged
  // before it.
  const int closed = unzCloseCurrentFile(zip);
  if (n < 0) return fail(zipError(n, QStringLiteral("read entry"), &entry));
  if (got > limit) return fail(refused(QStringLiteral("Link target longer than %1 bytes: ").arg(limit) + shown(entry.name)));
  if (closed != UNZ_OK) return fail(zipError(closed, QStringLiteral("check entry"), &entry));
  data.resize(got);
  return data;
}

HalvoExpected<Entry> describe(unzFile zip, std::vector<char>& nameBuffer, const UnzipLimits& limits) {
  unz_file_info64 info{};
  if (int rc = unzGetCurrentFileInfo64(zip, &info, nameBuffer.data(), nameBuffer.size(), nullptr, 0, nullptr, 0);
      rc != UNZ_OK) {
    return fail(zipError(rc, QStringLiteral("read entry header")));
  }
  Entry entry;
  // Uses the stored length, not the first NUL, so that a NUL inside the name stays visible to
  // nameComponents(). The min() keeps the copy within the buffer.
  entry.name.assign(nameBuffer.data(), std::min<size_t>(info.size_filename, nameBuffer.size() - 1));
  auto components = nameComponents(entry.name, limits);
  if (!components) return fail(components.error());
  entry.components = std::move(*components);
  entry.date = info.tmu_date;
  entry.size = info.uncompressed_size;
  const int host = static_cast<int>(info.version >> 8);
  const auto mode = static_cast<mode_t>(info.external_fa >> 16);
  const bool trailingSlash = !entry.name.empty() && entry.name.back() == '/';
  // With external attributes 0x81ED0000 the mode is 0100755: a regular file with permissions 0755.
  // Without a Unix mode the permissions stay 0, and the umask decides later.
  if ((host == kHostUnix || host == kHostDarwin) && mode != 0) {
    entry.permissions = mode & 0777;  // no setuid, setgid or sticky bit
    // Other types, such as a FIFO or a device, keep the kind File unless the name ends in a slash,
    // so they become regular files.
    if (S_ISLNK(mode)) {
      entry.kind = Kind::Link;
    } else if (S_ISDIR(mode) || trailingSlash) {
      entry.kind = Kind::Folder;
    }
  } else if (trailingSlash || (info.external_fa & kDosDirectoryAttribute) != 0) {
    entry.kind = Kind::Folder;
  }
  if (entry.kind == Kind::Link) {
    if (entry.components.empty()) return fail(refused(QStringLiteral("Link without a name")));
    // A zip stores a link's target as the entry's data, so it has to be read during the survey for
    // the check to come before any writing.
    auto target = readSmallEntry(zip, entry, SafeUnzip::kMaxLinkTarget);
    if (!target) return fail(target.error());
    entry.linkTarget = std::move(*target);
    if (auto ok = checkLinkTarget(entry); !ok) return fail(ok.error());
  }
  return entry;
}

// Every entry of the archive, checked against the names' rules and the limits; nothing written.
HalvoExpected<std::vector<Entry>> survey(unzFile zip, const UnzipLimits& limits, uint64_t archiveSize) {
  // Holds one element for each archive entry, in archive order and nameless ones included;
  // Extractor::run() relies on this to keep its place.
  std::vector<Entry> entries;
  std::vector<char> nameBuffer(kMaxNameSize + 1);
  uint64_t total = 0;
  int rc = unzGoToFirstFile(zip);
  while (rc == UNZ_OK) {
    // Tested before the next entry is read, so the list cannot grow past the limit.
    if (entries.size() >= limits.maxEntries) {
      return fail(refused(QStringLiteral("Archive with more than %1 entries").arg(limits.maxEntries)));
    }
    auto entry = describe(zip, nameBuffer, limits);
    if (!entry) return fail(entry.error());
    // The cap keeps a huge declared size from wrapping the sum, yet still trips the limit: with a
    // limit of 100 and a total of 90, an enormous entry counts as 101 and gives 191.
    total += std::min<uint64_t>(entry->size, limits.maxTotalBytes + 1);
    if (total > limits.maxTotalBytes) {
      return fail(refused(QStringLiteral("Archive declares more than %1 bytes of data").arg(limits.maxTotalBytes)));
    }
    entries.push_back(std::move(*entry));
    rc = unzGoToNextFile(zip);
  }
  // The loop also ends on errors; only the end-of-list code means that the whole archive was seen.
  if (rc != UNZ_END_OF_LIST_OF_FILE) return fail(zipError(rc, QStringLiteral("list archive")));
  // The division rounds down: with a ratio limit of 100, an archive of 1000 bytes may declare
  // 100999 bytes but not 101000. Totals up to the floor are exempt, and max() avoids dividing by
  // zero when the size is reported as 0.
  if (total > limits.ratioFloorBytes && total / std::max<uint64_t>(archiveSize, 1) > limits.maxRatio) {
    return fail(refused(QStringLiteral("Archive declares %1 bytes of data in %2 bytes, more than %3 times its size")
                            .arg(total)
                            .arg(archiveSize)
                            .arg(limits.maxRatio)));
  }
  return entries;
}

// Zip dates are local time without a zone, hence mktime(), with -1 letting it work out daylight
// saving. minizip counts months from 0 as std::tm does but gives the full year, so 2024 becomes
// 124.
timespec modificationTime(const tm_unz& date) {
  std::tm t{};
  t.tm_sec = static_cast<int>(date.tm_sec);
  t.tm_min = static_cast<int>(date.tm_min);
  t.tm_hour = static_cast<int>(date.tm_hour);
  t.tm_mday = static_cast<int>(date.tm_mday);
  t.tm_mon = static_cast<int>(date.tm_mon);
  t.tm_year = static_cast<int>(date.tm_year) - 1900;
  t.tm_isdst = -1;
  return timespec{std::mktime(&t), 0};
}

// Writes the surveyed entries below root. The zip handle and the root descriptor are borrowed and
// must outlive the object. It is meant for one run(), since folders_ collects modes along the way.
class Extractor {
 public:
  Extractor(unzFile zip, int root, QString destination)
      : zip_(zip), root_(root), destination_(std::move(destination)), buffer_(kBufferSize),
        umask_(processUmask()) {}

  HalvoExpected<void> run(const std::vector<Entry>& entries) {
    // The survey left the archive's cursor at the end. From here the cursor and the list advance
    // together, also past entries that are skipped.
    int rc = unzGoToFirstFile(zip_);
    for (const Entry& entry : entries) {
      // Checks the previous step's result only when another entry is expected, so the end-of-list
      // code after the last entry is no error.
      if (rc != UNZ_OK) return fail(zipError(rc, QStringLiteral("go to entry"), &entry));
      if (!entry.components.empty()) {
        auto done = extract(entry);
        if (!done) return done;
      }
      rc = unzGoToNextFile(zip_);
    }
    parent_.reset();
    // Modes come after all the content: a stored mode such as 0555 would otherwise stop later
    // entries from being written into that folder.
    return applyFolderPermissions();
  }

 private:
  QString pathOf(const std::vector<std::string>& components) const {
    QString path = destination_;
    for (const std::string& c : components) path += QLatin1Char('/') + shown(c);
    return path;
  }

  HalvoError posix(int error, const QString& what, const std::vector<std::string>& components) const {
    return HalvoError::posixError(error, what + QLatin1Char(' ') + pathOf(components));
  }

  HalvoError badName(const std::vector<std::string>& components) const {
    return refused(QStringLiteral("Entry name not usable as a file name: ") + pathOf(components));
  }

  // The folder of the given components, opened without following links; created when `create` and missing.
  HalvoExpected<FileDescriptor> openFolder(const std::vector<std::string>& components, size_t count, bool create) {
    FileDescriptor current;
    int at = root_;
    // O_NOFOLLOW guards only the last component of a path, so the way down is opened one component
    // at a time, which applies it to every folder below the root.
    for (size_t i = 0; i < count; ++i) {
      const char* name = atName(components[i]);
      if (!name) return fail(badName(components));
      int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT && create) {
        // EEXIST means that the name appeared since the first try; the second openat() then
        // decides whether it is a real folder.
        if (::mkdirat(at, name, 0777 & ~umask_) != 0 && errno != EEXIST) {
          return fail(posix(errno, QStringLiteral("mkdirat"), std::vector<std::string>(components.begin(), components.begin() + i + 1)));
        }
        fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      }
      if (fd < 0) return fail(posix(errno, QStringLiteral("openat"), std::vector<std::string>(components.begin(), components.begin() + i + 1)));
      // reset() comes after the next folder is open, because the previous descriptor, still in at,
      // was needed to open it.
      current.reset(fd);
      at = fd;
    }
    // With no components the folder is the root itself. The caller gets a duplicate, so closing it
    // leaves root_ open.
    if (!current) current.reset(::fcntl(root_, F_DUPFD_CLOEXEC, 0));
    return current;
  }

  // The entry's parent folder; the last one is kept open, since entries usually come folder by folder.
  HalvoExpected<int> parentOf(const Entry& entry) {
    const std::vector<std::string> parent(entry.components.begin(), entry.components.end() - 1);
    // The test of parent_ matters for a first entry like "a.txt": its parent list is empty, equal
    // to the initial parentPath_, although nothing is open yet.
    if (!parent_ || parentPath_ != parent) {
      parent_.reset();
      auto opened = openFolder(entry.components, entry.components.size() - 1, true);
      if (!opened) return fail(opened.error());
      parent_ = std::move(*opened);
      parentPath_ = parent;
    }
    // Only lent: the descriptor is closed when an entry with another parent comes along.
    return parent_.get();
  }

  HalvoExpected<void> extract(const Entry& entry) {
    if (entry.kind == Kind::Folder) {
      auto folder = openFolder(entry.components, entry.components.size(), true);
      if (!folder) return fail(folder.error());
      // Recorded here and applied at the end of the run. A folder without a stored mode keeps what
      // mkdirat() gave it.
      if (entry.permissions != 0) folders_.emplace_back(entry.components, entry.permissions);
      return {};
    }
    auto parent = parentOf(entry);
    if (!parent) return fail(parent.error());
    const std::string& name = entry.components.back();
    return entry.kind == Kind::Link ? writeLink(*parent, entry, name) : writeFile(*parent, entry, name);
  }

  // Gives names like ".unzip-4711-1" for process 4711. If one is taken, perhaps by a leftover, the
  // callers' loops move on to the next number.
  std::string nextTemporaryName() { return ".unzip-" + std::to_string(::getpid()) + '-' + std::to_string(++counter_); }

  // symlinkat() cannot replace an existing name, but renameat() can, and it replaces a link there
  // instead of following it. When an archive names the same link twice, the later entry wins. An
  // existing folder of that name makes the rename fail.
  HalvoExpected<void> writeLink(int parent, const Entry& entry, const std::string& name) {
    const char* target = std::strlen(entry.linkTarget.c_str()) == entry.linkTarget.size() ? entry.linkTarget.c_str() : nullptr;
    if (!atName(name) || !target) return fail(badName(entry.components));
    std::string temporary;
    int rc = 0;
    do {
      temporary = nextTemporaryName();
      rc = ::symlinkat(target, parent, temporary.c_str());
    } while (rc != 0 && errno == EEXIST);
    if (rc != 0) return fail(posix(errno, QStringLiteral("symlinkat"), entry.components));
    if (::renameat(parent, temporary.c_str(), parent, name.c_str()) != 0) {
      // Kept because unlinkat() may change errno.
      const int saved = errno;
      ::unlinkat(parent, temporary.c_str(), 0);
      return fail(posix(saved, QStringLiteral("renameat"), entry.components));
    }
    return {};
  }

  HalvoExpected<void> writeFile(int parent, const Entry& entry, const std::string& name) {
    if (!atName(name)) return fail(badName(entry.components));
    std::string temporary;
    int fd = -1;
    do {
      temporary = nextTemporaryName();
      // O_EXCL guarantees a new file, and mode 0600 keeps other users out until finishFile() sets
      // the final mode.
      fd = ::openat(parent, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EEXIST);
    if (fd < 0) return fail(posix(errno, QStringLiteral("openat"), entry.components));
    FileDescriptor file(fd);
    auto written = copyData(fd, entry);
    // Must follow the data, since each write would move the modification time again. The rename
    // leaves that time alone.
    if (written) written = finishFile(fd, entry);
    file.reset();
    if (written && ::renameat(parent, temporary.c_str(), parent, name.c_str()) != 0) {
      written = fail(posix(errno, QStringLiteral("renameat"), entry.components));
    }
    // Covers a failure in any step since the file was created; after a successful rename the
    // temporary name no longer exists.
    if (!written) ::unlinkat(parent, temporary.c_str(), 0);
    return written;
  }

  HalvoExpected<void> copyData(int fd, const Entry& entry) {
    if (int rc = unzOpenCurrentFile(zip_); rc != UNZ_OK) {
      return fail(zipError(rc, QStringLiteral("open entry"), &entry));
    }
    uint64_t total = 0;
    int n = 0;
    while ((n = unzReadCurrentFile(zip_, buffer_.data(), static_cast<unsigned>(buffer_.size()))) > 0) {
      total += static_cast<uint64_t>(n);
      // Tested before writing, so no file grows past its declared size and the total that survey()
      // accepted also holds for the real data.
      if (total > entry.size) {
        unzCloseCurrentFile(zip_);
        return fail(refused(QStringLiteral("Entry longer than its declared size: ") + shown(entry.name)));
      }
      if (const int failed = writeAll(fd, buffer_.data(), static_cast<std::size_t>(n)); failed != 0) {
        unzCloseCurrentFile(zip_);
        return fail(posix(failed, QStringLiteral("write"), entry.components));
      }
    }
    const int closed = unzCloseCurrentFile(zip_);
    // A read error is reported ahead of the close result, which carries the CRC verdict. Only data
    // that passed both is compared with the declared length.
    if (n < 0) return fail(zipError(n, QStringLiteral("read entry"), &entry));
    if (closed != UNZ_OK) return fail(zipError(closed, QStringLiteral("check entry (CRC)"), &entry));
    if (total != entry.size) {
      return fail(refused(QStringLiteral("Entry shorter than its declared size: ") + shown(entry.name)));
    }
    return {};
  }

  HalvoExpected<void> finishFile(int fd, const Entry& entry) {
    // fchmod() ignores the umask, so the fallback applies it by hand: a umask of 022 gives 0644. A
    // stored mode is used as it is.
    const mode_t permissions = entry.permissions != 0 ? entry.permissions : (0666 & ~umask_);
    if (::fchmod(fd, permissions) != 0) return fail(posix(errno, QStringLiteral("fchmod"), entry.components));
    const timespec mtime = modificationTime(entry.date);
    const timespec times[2] = {mtime, mtime};
    if (::futimens(fd, times) != 0) return fail(posix(errno, QStringLiteral("futimens"), entry.components));
    return {};
  }

  // Deepest folders first: a folder's own mode may take away the search permission that reaching its subfolders
  // needs, so it is set after theirs (the archive may list a folder before or after its subfolders).
  HalvoExpected<void> applyFolderPermissions() {
    // The stable sort keeps archive order among folders of equal depth, so if a folder is listed
    // twice, its later mode is the one that remains.
    std::stable_sort(folders_.begin(), folders_.end(),
                     [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
    for (auto it = folders_.begin(); it != folders_.end(); ++it) {
      // Nothing is created here: these folders were made during the run, and a missing one is an
      // error.
      auto folder = openFolder(it->first, it->first.size(), false);
      if (!folder) return fail(folder.error());
      if (::fchmod(folder->get(), it->second) != 0) return fail(posix(errno, QStringLiteral("fchmod"), it->first));
    }
    return {};
  }

  unzFile zip_;
  int root_;
  QString destination_;
  std::vector<char> buffer_;
  // Read once at construction, for new folders and for files without a stored mode.
  mode_t umask_;
  unsigned counter_ = 0;
  FileDescriptor parent_;
  std::vector<std::string> parentPath_;
  std::vector<std::pair<std::vector<std::string>, mode_t>> folders_;
};

}  // namespace

HalvoExpected<void> SafeUnzip::extract(const QString& archivePath, const QString& destination, const UnzipLimits& limits) {
  ZipHandle zip(unzOpen64(QFile::encodeName(archivePath).constData()));
  if (!zip) return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("Not a readable zip archive: ") + archivePath));
  // Runs before the destination is touched, so a refused archive leaves no folder behind.
  auto entries = survey(zip.get(), limits, static_cast<uint64_t>(QFileInfo(archivePath).size()));
  if (!entries) return fail(entries.error());

  const QFileInfo target(destination);
  // Has to be worked out before mkpath(), as it decides whether a failure may delete the folder.
  // isSymLink() covers a link to a missing target, for which exists() is false.
  const bool created = !target.exists() && !target.isSymLink();
  if (!QDir().mkpath(destination)) {
    return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("Cannot create folder ") + destination));
  }
  // The destination itself must not be a link; links in the path leading to it are followed.
  FileDescriptor root(::open(QFile::encodeName(destination).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!root) return fail(HalvoError::posixError(errno, QStringLiteral("open ") + destination));
  auto done = Extractor(zip.get(), root.get(), destination).run(*entries);
  root.reset();
  // In a folder that was there before, the entries extracted up to the failure stay.
  if (!done && created) {
    // Nothing of a failed extraction stays behind in a folder made for it.
    if (auto removed = TreeRemoval::remove(target.absolutePath(), target.fileName()); !removed) {
      // Joins both messages, so that the failed clean-up does not hide why the extraction failed.
      return fail(HalvoError::initError(HalvoError::kCode, done.error().message() + QStringLiteral(" (and ") +
                                                               removed.error().message() + u')'));
    }
  }
  return done;
}

}  // namespace halvo
