/*
 * Puts a new crash record in front of the older ones in a log file. The constructor builds the
 * paths and allocates the large buffers up front, so append() needs only them, its stack and plain
 * system calls. append() formats the record, reads the old text back, copies its non-blank pieces
 * behind the new record up to a limit, and swaps the result in through a temporary file. Calls
 * share the buffers without a lock, so two on one object must not overlap.
 */
#include "src/core/CrashRecordWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace sorvane {

namespace {

constexpr char kSeparator[] = "\n---\n";
constexpr size_t kSeparatorLength = sizeof kSeparator - 1;

// Appends to a fixed buffer; silently stops at its end.
struct Buffer {
  char* data;
  size_t capacity;
  size_t length = 0;

  void add(const char* text, size_t n) noexcept {
    if (n > capacity - length) n = capacity - length;
    std::memcpy(data + length, text, n);
    length += n;
  }
  void add(const char* text) noexcept { add(text, std::strlen(text)); }
};

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool isUtf8(const unsigned char* text, size_t n) noexcept {
  size_t i = 0;
  while (i < n) {
    const unsigned char c = text[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t extra = 0;
    uint32_t cp = 0;
    // The smallest code point that needs this many bytes. C0 80 decodes to 0, below 0x80, and is
    // refused as overlong.
    uint32_t minimum = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1, cp = c & 0x1F, minimum = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, cp = c & 0x0F, minimum = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, cp = c & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if ((text[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (text[i + k] & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

bool isWhiteSpace(uint32_t cp) noexcept {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Whether a piece of valid UTF-8 holds only White_Space characters.
bool isBlank(const unsigned char* text, size_t n) noexcept {
  size_t i = 0;
  while (i < n) {
    const unsigned char c = text[i];
    uint32_t cp = c;
    size_t extra = 0;
    if (c >= 0xF0) {
      extra = 3, cp = c & 0x07;
    } else if (c >= 0xE0) {
      extra = 2, cp = c & 0x0F;
    } else if (c >= 0xC0) {
      extra = 1, cp = c & 0x1F;
    }
    for (size_t k = 1; k <= extra && i + k < n; ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
    if (!isWhiteSpace(cp)) return false;
    i += extra + 1;
  }
  return true;
}

// Finds `needle` in [from, end); returns `end` when absent.
const char* find(const char* from, const char* end, const char* needle, size_t needleLength) noexcept {
  for (const char* p = from; p + needleLength <= end; ++p) {
    if (std::memcmp(p, needle, needleLength) == 0) return p;
  }
  return end;
}

void formatDecimal(long long value, char* out) noexcept {
  char digits[24];
  size_t n = 0;
  const bool negative = value < 0;
  unsigned long long v = negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  size_t k = 0;
  if (negative) out[k++] = '-';
  while (n > 0) out[k++] = digits[--n];
  out[k] = '\0';
}

void makeParents(const char* folder) noexcept {
  char path[4096];
  const size_t n = std::strlen(folder);
  if (n == 0 || n >= sizeof path) return;
  std::memcpy(path, folder, n + 1);
  // Starts at 1 to pass over a leading slash and runs to the terminator so the last folder is made
  // too: "/a/b" makes "/a", then "/a/b".
  for (size_t i = 1; i <= n; ++i) {
    if (path[i] == '/' || path[i] == '\0') {
      const char saved = path[i];
      path[i] = '\0';
      ::mkdir(path, 0700);  // an existing folder is fine; any other failure shows at open()
      path[i] = saved;
    }
  }
}

bool writeAll(int fd, const char* data, size_t n) noexcept {
  while (n > 0) {
    const ssize_t written = ::write(fd, data, n);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

CrashRecordWriter::CrashRecordWriter(const std::string& folder, const std::string& version)
    : folder_(folder),
      path_(folder + "/crash.log"),
      tempPath_(folder + "/.crash.log.tmp"),
      version_(version),
      oldText_(new char[kReadLimit]),
      record_(new char[kRecordLimit]),
      newText_(new char[kRecordLimit + kReadLimit + kMaxRecords * kSeparatorLength]) {}

CrashRecordWriter::~CrashRecordWriter() = default;

void CrashRecordWriter::formatUtc(time_t now, char* out) noexcept {
  // Civil date from days since 1970-01-01 (proleptic Gregorian), without the locale-touching libc calls.
  long long seconds = static_cast<long long>(now);
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  // Division truncates toward zero, so times before 1970 need a borrow: -1 gives days 0 and rest
  // -1, corrected to day -1 and 86399, which is 23:59:59.
  if (rest < 0) rest += 86400, --days;
  // Moves the origin to 1 March of year 0, which puts a leap day at the end of its year. For
  // 1970-01-01 days becomes 719468: era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, mp 10,
  // hence day 1, month 1 and year 369 + 1600 + 1 = 1970.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long dayOfEra = days - era * 146097;
  const long long yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const long long mp = (5 * dayOfYear + 2) / 153;
  const long long day = dayOfYear - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
  const long long parts[6] = {year, month, day, rest / 3600, rest / 60 % 60, rest % 60};
  const char separators[6] = {'-', '-', 'T', ':', ':', 'Z'};
  size_t k = 0;
  for (int i = 0; i < 6; ++i) {
    char digits[24];
    formatDecimal(parts[i], digits);
    const size_t width = i == 0 ? 4 : 2;
    for (size_t pad = std::strlen(digits); pad < width; ++pad) out[k++] = '0';
    // With a four-digit year the last digit lands at index 18 and Z at 19; the bound limits the
    // digits a longer year can add.
    for (const char* d = digits; *d != '\0' && k < 19; ++d) out[k++] = *d;
    out[k++] = separators[i];
  }
  out[k] = '\0';
}

bool CrashRecordWriter::append(const char* kind, const char* detail, const char* const* stackLines,
                               size_t stackCount, time_t now) noexcept {
  Buffer record{record_.get(), kRecordLimit};
  char date[32];
  formatUtc(now, date);
  // The opening dashes lack the newline that kSeparator begins with, so the splitting loop below,
  // which resumes after each separator, does not cut at the start of a record.
  record.add("---\ndate: ");
  record.add(date);
  record.add("\nversion: ");
  record.add(version_.c_str(), version_.size());
  record.add("\nkind: ");
  record.add(kind);
  record.add("\ndetail: ");
  record.add(detail);
  for (size_t i = 0; i < stackCount && i < static_cast<size_t>(kMaxStackLines); ++i) {
    record.add("\n");
    record.add(stackLines[i]);
  }

  // The old file, as far as it is read; an unreadable or non-UTF-8 file counts as empty.
  size_t oldLength = 0;
  const int in = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (in >= 0) {
    while (oldLength < kReadLimit) {
      const ssize_t n = ::read(in, oldText_.get() + oldLength, kReadLimit - oldLength);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      oldLength += static_cast<size_t>(n);
    }
    // One byte more tells a file that exactly fills the limit from one that goes on past it; only
    // the latter is cut.
    char probe;
    const bool truncated = oldLength == kReadLimit && ::read(in, &probe, 1) == 1;
    ::close(in);
    if (truncated) {
      // Keep whole records only: cut at the last separator inside what was read.
      const char* begin = oldText_.get();
      const char* last = nullptr;
      for (const char* p = begin; (p = find(p, begin + oldLength, kSeparator, kSeparatorLength)) != begin + oldLength;
           ++p) {
        last = p;
      }
      // Cutting here also removes a character split at the read limit, which would make isUtf8()
      // reject the whole text. Without a separator nothing is kept.
      oldLength = last ? static_cast<size_t>(last - begin) : 0;
    }
    if (!isUtf8(reinterpret_cast<const unsigned char*>(oldText_.get()), oldLength)) oldLength = 0;
  }

  // Room for a full record, a full old text and the separators, so nothing is cut here; the size
  // must match the constructor's allocation.
  Buffer out{newText_.get(), kRecordLimit + kReadLimit + kMaxRecords * kSeparatorLength};
  out.add(record.data, record.length);
  // The new record counts as the first, so at most kMaxRecords - 1 old pieces follow, taken from
  // the front of the old file.
  int pieces = 1;
  const char* p = oldText_.get();
  const char* end = p + oldLength;
  while (pieces < kMaxRecords && oldLength > 0) {
    const char* cut = find(p, end, kSeparator, kSeparatorLength);
    const size_t n = static_cast<size_t>(cut - p);
    if (!isBlank(reinterpret_cast<const unsigned char*>(p), n)) {
      out.add(kSeparator, kSeparatorLength);
      out.add(p, n);
      ++pieces;
    }
    if (cut == end) break;
    p = cut + kSeparatorLength;
  }

  makeParents(folder_.c_str());
  // Being in the log's own folder, the temporary file can replace it by a single rename. O_TRUNC
  // discards leftovers of an interrupted run, and O_NOFOLLOW makes the open fail on a symbolic
  // link.
  const int fd = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // Synced before the rename, so the log's name does not come to point at contents not yet on
  // disk. Until the rename succeeds, the old log stays as it was.
  const bool written = writeAll(fd, out.data, out.length) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    ::unlink(tempPath_.c_str());
    return false;
  }
  return true;
}

}  // namespace sorvane
