#pragma once
// Termination signals for tests: deliver() plays a signal's arrival.

#include "platform/TerminationSignals.h"

namespace sorvane::platform {

class FakeTerminationSignals final : public TerminationSignals {
 public:
  void deliver(int signalNumber) { emit received(signalNumber); }
};

}  // namespace sorvane::platform
