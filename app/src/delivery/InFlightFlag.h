#pragma once
// One read at a time: set while a read is under way. Readers share it (std::shared_ptr) with the work they post to
// another thread, so the flag stays valid when a read finishes after its reader has gone.
//
// Thread-safety: any thread.

#include <atomic>

namespace sorvane::delivery {

class InFlightFlag {
 public:
  // Sets the flag; false (and nothing changes) when it was already set.
  bool tryStart() { return !inFlight_.exchange(true); }
  void finish() { inFlight_.store(false); }

 private:
  std::atomic<bool> inFlight_{false};
};

}  // namespace sorvane::delivery
