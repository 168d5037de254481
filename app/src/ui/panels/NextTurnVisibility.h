#pragma once
// How an overlay's controller follows its state: after a change is announced (notify), on the main loop's next turn,
// the visibility is read once and applied. Announcements within one turn are seen once. With `dropRepeats`, an
// answer equal to the last one applied is dropped.
//
//   visibility_ = std::make_unique<NextTurnVisibility>([this] { return state_.shouldShow(); },
//                                                      [this](bool v) { setVisible(v); }, true);
//   connect(&state_, &State::changed, visibility_.get(), &NextTurnVisibility::notify);
//
// Main thread only; destroying it drops a pending delivery.

#include <QObject>

#include <functional>
#include <optional>

namespace sorvane {

class NextTurnVisibility : public QObject {
 public:
  NextTurnVisibility(std::function<bool()> read, std::function<void(bool visible)> apply, bool dropRepeats);

  void notify();

 private:
  std::function<bool()> read_;
  std::function<void(bool)> apply_;
  bool dropRepeats_;
  bool pending_ = false;
  std::optional<bool> last_;
};

}  // namespace sorvane
