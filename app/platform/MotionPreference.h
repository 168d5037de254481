#pragma once
// The desktop's reduce-motion preference: while it is on, decorative animations (pulses, animated size changes)
// stay still. `onChange` runs on the main thread after each change the implementation sees.
//
//   preference.onChange = [&] { state.setAllowsDecorativeMotion(!preference.reducesMotion()); };
//
// Main thread only.

#include <functional>

namespace sorvane::platform {

class MotionPreference {
 public:
  virtual ~MotionPreference() = default;

  virtual bool reducesMotion() const = 0;
  std::function<void()> onChange;
};

}  // namespace sorvane::platform
