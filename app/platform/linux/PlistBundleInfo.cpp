/*
 * Reads a property list file once and answers lookups from a hash kept in memory. The constructor
 * loads the bytes, has libplist parse them and passes each top-level value through convert(); an
 * invalid QVariant from there means the entry is dropped. mainBundle() does this for the installed
 * Info.plist on its first call and hands out the same object afterwards.
 */
#include "platform/linux/PlistBundleInfo.h"

#include "platform/ResourcesFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <memory>

namespace sorvane::platform {
namespace {

struct PlistFree {
  void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

QVariant convert(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
      // libplist hands back an allocated copy, which has to be freed here.
      char* text = nullptr;
      plist_get_string_val(node, &text);
      const QString value = QString::fromUtf8(text ? text : "");
      std::free(text);
      return value;
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      // 9223372036854775807 is kept; one more would turn negative in the cast, so it is dropped.
      if (u > static_cast<uint64_t>(std::numeric_limits<qint64>::max())) return {};
      return QVariant(static_cast<qint64>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return QVariant(d);
    }
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return QVariant(b != 0);
    }
    default:
      return {};
  }
}

}  // namespace

PlistBundleInfo::PlistBundleInfo(const QString& plistPath, QString* error) {
  QFile file(plistPath);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("cannot open %1: %2").arg(plistPath, file.errorString());
    return;
  }
  const QByteArray bytes = file.readAll();
  if (bytes.isEmpty() || bytes.size() > std::numeric_limits<uint32_t>::max()) {
    if (error) *error = QStringLiteral("%1 is empty or too large").arg(plistPath);
    return;
  }
  plist_t raw = nullptr;
  plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &raw);
  PlistPtr root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) {
    if (error) *error = QStringLiteral("%1 is not a property list dictionary").arg(plistPath);
    return;
  }
  plist_dict_iter it = nullptr;
  plist_dict_new_iter(root.get(), &it);
  if (!it) return;
  for (;;) {
    // A null key marks the end. The key is a copy to free, while the value still belongs to root
    // and must not be freed.
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root.get(), it, &key, &value);
    if (!key) break;
    const QVariant converted = value ? convert(value) : QVariant();
    if (converted.isValid()) values_.insert(QString::fromUtf8(key), converted);
    std::free(key);
  }
  std::free(it);
}

QString PlistBundleInfo::installTreePath() {
  return applicationResourcesFolder() + QStringLiteral("/Info.plist");
}

QVariant PlistBundleInfo::infoValue(const QString& key) const {
  return values_.value(key);
}

const BundleInfo& mainBundle() {
  // No error pointer is passed, so an unreadable file shows only as missing values.
  static const PlistBundleInfo bundle(PlistBundleInfo::installTreePath());
  return bundle;
}

}  // namespace sorvane::platform
