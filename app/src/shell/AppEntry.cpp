#include "src/shell/AppEntry.h"

#include "src/core/DiagnosticsService.h"
#include "src/core/Types.h"
#include "src/shell/AppDelegate.h"
#include "src/shell/ApplicationServices.h"
#include "src/shell/ExternalRequests.h"
#include "platform/BundleInfo.h"
#include "platform/linux/LocalSingleInstance.h"
#include "platform/linux/PosixTerminationSignals.h"
#include "platform/Logger.h"
#include "platform/QtScheduler.h"
#include "platform/SystemLog.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>

static void registerApplicationIcon() { Q_INIT_RESOURCE(icons); }

namespace sorvane {

void AppEntry::run(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);  // the application lives in the tray
  registerApplicationIcon();
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
  const QString identifier = platform::mainBundle().bundleIdentifier().value_or(QString());
  QApplication::setDesktopFileName(identifier);
  const platform::Logger logger(QStringLiteral("AppDelegate"));

  platform::LocalSingleInstance instance(identifier.isEmpty() ? QStringLiteral("sorvane") : identifier);
  if (!ExternalRequests::claimInstance(instance, logger)) return;

  platform::PosixTerminationSignals termination;
  platform::QtScheduler scheduler;
  ApplicationServices services;
  // Never released before the process ends.
  auto* delegate = new AppDelegate(AppDelegate::Environment{services, platform::standardUserDefaults(), scheduler,
                                                            appSupportDirectory(), platform::SystemLog::standard(),
                                                            &DiagnosticsService::shared()});

  ExternalRequests::connect(*delegate, instance, termination);
  // exit() rather than quit(): quit() would first close every window, and closing a window runs its flows.
  QObject::connect(delegate, &AppDelegate::terminationRequested, &app, [] { QApplication::exit(0); });
  // The session manager ending the session, and every other way out of the event loop.
  QObject::connect(&app, &QApplication::aboutToQuit, delegate, [delegate] { delegate->applicationShouldTerminate(); });

  delegate->applicationDidFinishLaunching();
  QApplication::exec();
}

}  // namespace sorvane
