#pragma once
// What the application delegate uses of the cue sounds. Main thread.

namespace sorvane {

enum class Cue { start, stop, apply };

class CuePlaying {
 public:
  virtual ~CuePlaying() = default;
  virtual void play(Cue cue) = 0;
};

}  // namespace sorvane
