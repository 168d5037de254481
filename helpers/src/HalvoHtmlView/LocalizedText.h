#pragma once
// The message window's texts, looked up by key in its string table "Localizable" (a JSON object compiled into the
// program). A missing key gives the empty text.

#include <QString>

namespace halvo {

class LocalizedText {
 public:
  static QString text(const QString& key);
};

}  // namespace halvo
