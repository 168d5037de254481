#pragma once
// The first-run progress kept in two settings keys: "setup.isCompleted" and "setup.completedPage".
// Used on the main thread only.

#include <cstdint>

namespace sorvane {

namespace platform {
class UserDefaults;
}

class SetupState {
 public:
  SetupState();  // over platform::standardUserDefaults()
  explicit SetupState(platform::UserDefaults& defaults);

  // False when absent.
  bool isCompleted() const;
  // The raw value of the last completed SetupPage when the key holds an integer (an integral number counts);
  // -1 when it is absent or holds anything else.
  int64_t completedPage() const;

 private:
  platform::UserDefaults& defaults_;
};

}  // namespace sorvane
