#pragma once
// A "Localizable" string table of a helper library or program: a JSON object of key → text, read from a file or a
// compiled-in Qt resource (":/<Name>/Localizable.json"). A missing key reads as the empty text.

#include <QHash>
#include <QString>

namespace halvo {

class StringTable {
 public:
  StringTable() = default;
  // The table in the file; an unreadable or malformed file gives an empty table and a system-log line.
  static StringTable load(const QString& path);

  QString text(const QString& key) const { return texts_.value(key); }
  bool isEmpty() const { return texts_.isEmpty(); }

 private:
  QHash<QString, QString> texts_;
};

}  // namespace halvo
