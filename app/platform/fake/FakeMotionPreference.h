#pragma once
// A reduce-motion preference the test sets; each set that changes it runs onChange.

#include "platform/MotionPreference.h"

namespace sorvane::platform {

class FakeMotionPreference final : public MotionPreference {
 public:
  explicit FakeMotionPreference(bool reduces = false) : reduces_(reduces) {}
  bool reducesMotion() const override { return reduces_; }
  void set(bool reduces) {
    if (reduces == reduces_) return;
    reduces_ = reduces;
    if (onChange) onChange();
  }

 private:
  bool reduces_;
};

}  // namespace sorvane::platform
