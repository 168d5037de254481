#pragma once
// The single-instance check for tests: acquire() answers what the test sets; activation requests are counted, and
// requestActivation() plays a later copy's request.

#include "platform/SingleInstance.h"

namespace sorvane::platform {

class FakeSingleInstance final : public SingleInstance {
 public:
  quillon::Expected<Role, QString> answer = Role::primary;
  bool copyAnswers = true;  // what activateRunningCopy() returns
  int activationsAsked = 0;

  quillon::Expected<Role, QString> acquire() override { return answer; }
  bool activateRunningCopy(int) override {
    ++activationsAsked;
    return copyAnswers;
  }
  void requestActivation() { emit activateRequested(); }
};

}  // namespace sorvane::platform
