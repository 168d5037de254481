#pragma once
// Installed applications by desktop-file ID ("<id>.desktop" in the XDG applications folders, found through GIO), and
// their start with extra arguments.
//
// The Exec line is split like a shell word list (no shell runs it). A standalone file or URL field code (%f %F %u
// %U) is replaced by the arguments, each one program argument; without such a code the arguments are appended. %i
// becomes "--icon" and the entry's icon, %c its name, %k the desktop file's path, %% a percent sign; other field
// codes are dropped. The program starts detached (it is never this process's child).

#include "Common/HalvoError.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace halvo {

class DesktopEntryLauncher {
 public:
  struct Entry {
    QString filePath;
    QString exec;
    QString icon;
    QString name;
  };

  // True for a desktop-file ID: letters, digits, ".", "_" and "-" only, not empty.
  static bool isDesktopFileId(const QString& id);
  // The installed entry "<id>.desktop", or no value (also for an ID that is not a desktop-file ID).
  static std::optional<Entry> find(const QString& id);
  // The program and its arguments for the entry's Exec line; an error when the line cannot be split or is empty.
  static HalvoExpected<QStringList> commandLine(const Entry& entry, const QStringList& arguments);
  // Starts the entry's program detached with the arguments; its process id.
  static HalvoExpected<qint64> launch(const Entry& entry, const QStringList& arguments);
};

}  // namespace halvo
