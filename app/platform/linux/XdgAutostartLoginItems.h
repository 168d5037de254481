#pragma once
// Login item as an XDG autostart entry: "com.sorvane-dictation.desktop" in $XDG_CONFIG_HOME/autostart (default
// ~/.config/autostart), written atomically; removing it unregisters. Exec= is quoted per the Desktop Entry
// Specification, so any executable path starts exactly that program.
//
// Thread-safety: main thread only.

#include "platform/LoginItems.h"

#include <QString>
#include <QStringList>

namespace sorvane::platform {

class XdgAutostartLoginItems final : public LoginItems {
 public:
  static inline const QString kFileName = QStringLiteral("com.sorvane-dictation.desktop");

  // `autostartFolder` and `executable` are absolute paths.
  XdgAutostartLoginItems(QString autostartFolder, QString executable)
      : folder_(std::move(autostartFolder)), executable_(std::move(executable)) {}

  // The user's autostart folder and the running program.
  static XdgAutostartLoginItems forCurrentUser();

  quillon::Expected<void, QString> registerApplication() override;
  quillon::Expected<void, QString> unregisterApplication() override;
  // The entry exists, its Exec= runs our executable and it is not Hidden=true.
  bool isRegistered() const override;

  QString entryPath() const;
  // The entry's text for `executable`.
  static QString entryText(const QString& executable);
  // The value of Exec= that runs `argv` (quoting, then the escapes of a string value).
  static QString execValue(const QStringList& argv);

 private:
  QString folder_;
  QString executable_;
};

}  // namespace sorvane::platform
