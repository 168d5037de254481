#pragma once
// What reaches the application from outside its windows: a later copy of it (the single-instance check and its
// requests to show the running copy) and the termination signals. Main thread only.

#include "platform/Logger.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"

namespace sorvane {

class AppDelegate;

class ExternalRequests {
 public:
  // The single-instance check: true when this copy goes on (it holds the lock, or the check cannot run, which is
  // logged: starting is better than refusing to); false for a later copy, which has asked the running one to show
  // itself.
  static bool claimInstance(platform::SingleInstance& instance, const platform::Logger& logger);
  // Ties the delegate to the requests while `instance` and `termination` live: a later copy's request reopens it
  // (and raises our visible windows when it lets the default happen); a termination signal runs its termination
  // and ends the event loop.
  static void connect(AppDelegate& delegate, platform::SingleInstance& instance,
                      platform::TerminationSignals& termination);
};

}  // namespace sorvane
