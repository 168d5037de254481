#pragma once
// Reads of the X server's keyboard state for the desktop tests, kept apart so that Xlib's macros stay out of the
// test sources.

#include <cstddef>
#include <string>
#include <vector>

namespace sorvane::delivery::test {

// Keycodes the server holds down now.
std::vector<int> keysDown(const std::string& display);
// Keycodes without any symbol in the current layout.
std::size_t unboundKeycodeCount(const std::string& display);

}  // namespace sorvane::delivery::test
