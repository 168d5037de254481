/*
 * Loads a property-list file into Qt values. readDictionary chains readBounded, which opens,
 * checks and reads the file, with parseDictionary, which parses the bytes and requires a
 * dictionary at the root. convert then copies the node tree recursively, so the result does not
 * depend on the parsed tree.
 */
#include "kexcondition/PlistFile.h"

#include "kexcondition/LoggedInput.h"

#include "Common/FileDescriptor.h"
#include "Common/PropertyList.h"
#include "HalvoLog/HalvoLog.h"

#include <QDateTime>
#include <QFile>
#include <QTimeZone>

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace halvo {

namespace {

// The node stays owned by its tree and is not freed here. Strings, data and dictionary keys come
// from the library as allocated copies, which are freed after conversion.
QVariant convert(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return QVariant(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // Values above the signed 64-bit maximum turn negative: all 64 bits set becomes -1.
      return QVariant(static_cast<qint64>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return QVariant(d);
    }
    case PLIST_STRING: {
      char* text = nullptr;
      plist_get_string_val(node, &text);
      const QString s = QString::fromUtf8(text ? text : "");
      free(text);
      return QVariant(s);
    }
    case PLIST_DATA: {
      char* bytes = nullptr;
      uint64_t length = 0;
      plist_get_data_val(node, &bytes, &length);
      // The explicit length keeps zero bytes inside the data.
      const QByteArray data(bytes, static_cast<qsizetype>(length));
      free(bytes);
      return QVariant(data);
    }
    case PLIST_DATE: {
      int32_t sec = 0;
      int32_t usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // Property-list dates count from 2001-01-01 00:00:00 UTC.
      static const qint64 kEpoch2001 = 978307200;
      // The 64-bit constant widens the sum before the multiplication. With sec 86400 and usec
      // 500000 this gives 978393600500 ms, half a second into 2001-01-02 UTC.
      return QVariant(QDateTime::fromMSecsSinceEpoch((kEpoch2001 + sec) * 1000 + usec / 1000, Qt::UTC));
    }
    case PLIST_ARRAY: {
      QVariantList list;
      const uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) list.append(convert(plist_array_get_item(node, i)));
      return QVariant(list);
    }
    case PLIST_DICT: {
      QVariantMap map;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node, it, &key, &value);
        // A null key marks the end of the dictionary.
        if (!key) break;
        // If a key occurs twice, the later value replaces the earlier one.
        map.insert(QString::fromUtf8(key), value ? convert(value) : QVariant());
        free(key);
      }
      free(it);
      return QVariant(map);
    }
    default:
      return QVariant();
  }
}

}  // namespace

std::optional<QByteArray> PlistFile::readBounded(const QString& path) {
  const QByteArray name = QFile::encodeName(path);
  // O_CLOEXEC keeps the descriptor out of programs started meanwhile, and O_NOCTTY keeps a
  // terminal device from becoming the controlling terminal.
  const FileDescriptor fd(::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) {
    HLogInfo(QStringLiteral("Cannot open plist %1: %2").arg(LoggedInput::cut(path), QString::fromUtf8(strerror(errno))));
    return std::nullopt;
  }
  struct stat st {};
  // Checks the open descriptor, not the path, so the file checked is the file read even if the
  // path is replaced in between.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxBytes) {
    HLogInfo(QStringLiteral("Refused plist %1: not a regular file of at most %2 bytes").arg(LoggedInput::cut(path), QString::number(kMaxBytes)));
    return std::nullopt;
  }
  QByteArray bytes;
  if (const int error = readUpTo(fd.get(), static_cast<qsizetype>(st.st_size), bytes); error != 0) {
    HLogInfo(QStringLiteral("Cannot read plist %1: %2").arg(LoggedInput::cut(path), QString::fromUtf8(strerror(error))));
    return std::nullopt;
  }
  return bytes;
}

std::optional<QVariantMap> PlistFile::parseDictionary(const QByteArray& bytes) {
  const PlistPtr root = parsePropertyList(bytes);
  // The null test comes first because unparsable bytes leave no node to ask for its type.
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;
  return convert(root.get()).toMap();
}

std::optional<QVariantMap> PlistFile::readDictionary(const QString& path) {
  const std::optional<QByteArray> bytes = readBounded(path);
  if (!bytes) return std::nullopt;
  return parseDictionary(*bytes);
}

}  // namespace halvo
