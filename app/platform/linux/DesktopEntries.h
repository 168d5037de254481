#pragma once
// The desktop entry (.desktop file) of an application window, found by its window class: an entry named after
// the class's instance or class part (as is, or in lower case), else one whose StartupWMClass is the class.
// Entries are searched in $XDG_DATA_HOME/applications, then each of $XDG_DATA_DIRS/applications.
//
// Thread-safety: none; one per owner. Answers are remembered per window class.

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace sorvane::platform {

class DesktopEntries {
 public:
  struct Entry {
    QString id;    // the file name without ".desktop"
    QString name;  // the entry's Name
    bool operator==(const Entry&) const = default;
  };

  // `folders` empty: the XDG folders above.
  explicit DesktopEntries(QStringList folders = {});

  std::optional<Entry> find(const QString& instance, const QString& windowClass);

 private:
  std::optional<Entry> read(const QString& path) const;
  std::optional<Entry> search(const QString& instance, const QString& windowClass) const;

  QStringList folders_;
  QHash<QString, std::optional<Entry>> known_;
};

}  // namespace sorvane::platform
