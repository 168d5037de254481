#pragma once
// Services of the message window that the page bridge calls: the error alert, and the start of an installed
// application by its identifier, which on this platform is a desktop-file ID (see DesktopEntryLauncher).

#include <QString>
#include <QStringList>

#include <optional>

namespace halvo {

class HalvoHtmlViewCommon {
 public:
  // A modal alert with the program's title, the text and one "HalvoOK" button. Runs on the main thread; a call from
  // another thread blocks until the alert has been dismissed.
  static void showErrorAlert(const QString& text);

  // The desktop file of the installed application with this identifier, or no value.
  static std::optional<QString> copyAppPathForBundleIdentifier(const QString& bundleId);

  // `jsonParamStr` is empty (no arguments) or a JSON array of texts; anything else fails without starting anything.
  static bool startupApplicationParamJson(const QString& bundleId, const QString& jsonParamStr);
  // Starts the application with the arguments, without waiting for it. Fails for an empty or malformed identifier,
  // an application that is not installed, or a start that fails.
  static bool startupApplication(const QString& bundleId, const QStringList& params);
};

}  // namespace halvo
