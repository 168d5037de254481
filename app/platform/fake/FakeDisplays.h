#pragma once
// Displays for tests: the displays, the pointer and the compositing flag are what the test sets; setDisplays()
// announces a change (delivered on the next turn of the event loop, as the real seam does). Qt's y-down pixels
// of the offscreen platform are mapped so that the first display's bottom edge is Qt's y = the first frame's
// height, i.e. a first display at screen (0, 0) has its top-left pixel at Qt (0, 0).
//
//   FakeDisplays displays({{"A", {0, 0, 1440, 900}, {0, 80, 1440, 795}}});
//   displays.mouse = {100, 100};
//   displays.setDisplays({...});   // later: `changed` on the next turn

#include "platform/Displays.h"

#include <QWidget>

#include <utility>

namespace sorvane::platform {

class FakeDisplays final : public Displays {
 public:
  explicit FakeDisplays(std::vector<Display> displays = {}) : displays_(std::move(displays)) {
    if (!displays_.empty()) flip_ = int(displays_.front().frame.maxY());
  }

  ScreenPoint mouse;
  std::optional<QString> keyDisplay;
  bool compositing = true;
  std::vector<std::pair<QWidget*, QWidget*>> stackings;  // (window, sibling) of every stackBelow

  // Replaces the displays and announces the change. The mapping to Qt's pixels stays as it was at creation.
  void setDisplays(std::vector<Display> displays) {
    displays_ = std::move(displays);
    noteChange();
  }

  std::vector<Display> displays() const override { return displays_; }
  ScreenPoint mouseLocation() const override { return mouse; }
  std::optional<QString> keyWindowDisplay() const override { return keyDisplay; }
  bool isCompositing() const override { return compositing; }
  void stackBelow(QWidget& window, QWidget& sibling) override { stackings.emplace_back(&window, &sibling); }

 protected:
  int flipLine() const override { return flip_; }

 private:
  std::vector<Display> displays_;
  int flip_ = 0;
};

}  // namespace sorvane::platform
