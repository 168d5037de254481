#pragma once
// What the application delegate uses of the output muter: mute while dictating, unmute afterwards. Main thread.

namespace sorvane {

class OutputMuting {
 public:
  virtual ~OutputMuting() = default;
  virtual void mute() = 0;
  virtual void unmute() = 0;
};

}  // namespace sorvane
