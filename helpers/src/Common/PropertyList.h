#pragma once
// Property lists (XML or binary) read with libplist: an owning pointer to a parsed tree, parsing from bytes, and
// the text under a key of a dictionary.
//
//   const PlistPtr root = parsePropertyList(bytes);
//   if (root && plist_get_node_type(root.get()) == PLIST_DICT) use(dictionaryText(root.get(), "AppID"));

#include <QByteArray>
#include <QString>

#include <plist/plist.h>

#include <memory>
#include <optional>

namespace halvo {

struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
// Owns the root of a parsed property list.
using PlistPtr = std::unique_ptr<void, PlistFree>;

// The root of the property list in `bytes`; null when the bytes are empty, longer than libplist reads (4 GiB) or
// not a property list.
PlistPtr parsePropertyList(const QByteArray& bytes);

// The text under `key` of the dictionary node `dict`; nullopt when the key is absent or its value is not a text.
// `dict` must be a dictionary node (callers decide what any other root means).
std::optional<QString> dictionaryText(plist_t dict, const char* key);

}  // namespace halvo
