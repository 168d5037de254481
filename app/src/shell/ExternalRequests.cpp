/*
 * Decides at startup whether this copy goes on, then routes later activation requests and
 * termination signals to the delegate.
 */
#include "src/shell/ExternalRequests.h"

#include "src/shell/AppDelegate.h"

#include <QApplication>
#include <QWidget>

namespace sorvane {

bool ExternalRequests::claimInstance(platform::SingleInstance& instance, const platform::Logger& logger) {
  auto role = instance.acquire();
  if (!role) {
    logger.error("Single-instance check unavailable: %{public}s", {role.error()});
    return true;
  }
  if (*role == platform::SingleInstance::Role::secondary) {
    instance.activateRunningCopy();
    return false;
  }
  return true;
}

void ExternalRequests::connect(AppDelegate& delegate, platform::SingleInstance& instance,
                               platform::TerminationSignals& termination) {
  AppDelegate* d = &delegate;
  // The delegate is the context object of both connections, so destroying it ends them and the
  // captured pointer is not used afterwards.
  QObject::connect(&instance, &platform::SingleInstance::activateRequested, d, [d] {
    if (!d->handleReopen()) return;
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window->isVisible()) window->raise();
    }
  });
  QObject::connect(&termination, &platform::TerminationSignals::received, d, [d] {
    // The delegate's termination work comes first; exit() then makes the event loop return with
    // code 0.
    d->applicationShouldTerminate();
    QApplication::exit(0);
  });
}

}  // namespace sorvane
