#pragma once
// A program's widgets driven over the accessibility bus of an XSession started with `accessibility` (and switched
// on), as assistive tools drive them: list items selected, buttons pressed or clicked, texts looked for (atspi_driver.py).
//
//   AtspiDriver ui(desktop.x, desktop.pid);
//   ui.selectItem("Dictation");  ui.press("Edit…");  ui.countText("recording…");
//
// Each call reads the bus once and gives up after 15 s; callers wait for a widget by retrying. Names and texts must
// not hold a single quote. Needs the definition SORVANE_ATSPI_DRIVER (sorvane_testkit has it).
#include "XSession.h"

#include <cstdlib>
#include <string>

namespace sorvane::testkit {

class AtspiDriver {
 public:
  AtspiDriver(const XSession& x, pid_t pid) : x_(x), pid_(pid) {}

  // A mouse click (xdotool) on the middle of the first visible object named `name` (may be empty) with the role
  // name `role` ("push button", "text"; empty: any).
  bool click(const std::string& name, const std::string& role = {}) const {
    return call("click '" + name + "'" + (role.empty() ? "" : " '" + role + "'"));
  }
  bool selectItem(const std::string& name) const { return call("select-item '" + name + "'"); }
  // The `index`-th (from 0) visible button named `name`, in the order the toolkit lists them.
  bool press(const std::string& name, int index = 0) const {
    return call("press '" + name + "' " + std::to_string(index));
  }
  // Whether a visible object has the name or text `text`.
  bool showsText(const std::string& text) const { return call("show-text '" + text + "'"); }
  // How many visible objects have the name or text `text`; -1 when the program is not on the bus.
  int countText(const std::string& text) const {
    int status = 0;
    const std::string out = x_.run(command("count-text '" + text + "'"), &status);
    return status == 0 ? std::atoi(out.c_str()) : -1;
  }
  // Every visible object as "role<TAB>name" lines, for failure messages; empty while the program is not on the bus.
  std::string names() const {
    int status = 0;
    const std::string out = x_.run(command("names"), &status);
    return status == 0 ? out : std::string();
  }
  // The reason the last call failed (the driver's stderr).
  const std::string& lastError() const { return lastError_; }

 private:
  std::string command(const std::string& arguments) const {
    return "timeout 15 /usr/bin/python3 " SORVANE_ATSPI_DRIVER " " + std::to_string(pid_) + " " + arguments;
  }
  bool call(const std::string& arguments) const {
    int status = 0;
    lastError_ = x_.run(command(arguments) + " 2>&1", &status);
    return status == 0;
  }

  const XSession& x_;
  pid_t pid_;
  mutable std::string lastError_;
};

}  // namespace sorvane::testkit
