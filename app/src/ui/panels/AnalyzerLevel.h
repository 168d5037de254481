#pragma once
// The live input level for the voice-level animation: the shell writes it every 30 ms while a dictation records and
// sets it back to 0 when it stops; the animation samples it on each frame. Writing it notifies nobody, so a level
// change never re-renders the bar. Main thread only.

namespace sorvane {

class AnalyzerLevel {
 public:
  float amplitude = 0;  // nominally 0 ... 1
};

}  // namespace sorvane
