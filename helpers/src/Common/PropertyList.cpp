/*
 * Wraps two libplist calls so that callers get an owned tree and Qt strings.
 */
#include "Common/PropertyList.h"

#include <cstdlib>
#include <limits>

namespace halvo {

PlistPtr parsePropertyList(const QByteArray& bytes) {
  plist_t raw = nullptr;
  // Without the size test the cast would cut a longer length down to its low 32 bits.
  if (!bytes.isEmpty() && bytes.size() <= std::numeric_limits<uint32_t>::max()) {
    plist_from_memory(bytes.constData(), static_cast<uint32_t>(bytes.size()), &raw);
  }
  return PlistPtr(raw);
}

std::optional<QString> dictionaryText(plist_t dict, const char* key) {
  plist_t node = plist_dict_get_item(dict, key);
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* text = nullptr;
  // libplist hands out a malloc'ed copy, so it is freed here once QString has its own.
  plist_get_string_val(node, &text);
  const QString value = QString::fromUtf8(text ? text : "");
  std::free(text);
  return value;
}

}  // namespace halvo
