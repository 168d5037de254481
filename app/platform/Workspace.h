#pragma once
// The desktop's running applications and windows as the context readers see them: the application in front, the
// windows on screen from the top down, and a picture of one of them.
//
// Thread-safety: frontmostApplication() and ownPid() on the main thread; windowsOnScreen() and grabWindow() (which
// wait on the display server) from one worker thread at a time, while the main thread goes on.

#include "common/Expected.h"

#include <QImage>
#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace sorvane::platform {

struct RunningApplication {
  int64_t pid = 0;
  std::optional<QString> id;  // the desktop-entry id, else the window class; none when neither is known
  QString name;               // the desktop entry's name, else the window class; may be empty
  bool operator==(const RunningApplication&) const = default;
};

struct WindowOnScreen {
  uint64_t id = 0;
  std::optional<int64_t> pid;  // none when the window does not name its process
  QRect frame;                 // in screen pixels
  // An ordinary application window: of the normal type (or none), not kept above or below the others, not hidden,
  // on the current workspace (or on all of them).
  bool isNormal = true;
  bool operator==(const WindowOnScreen&) const = default;
};

class Workspace {
 public:
  virtual ~Workspace() = default;

  // The application whose window is active; none when no window is.
  virtual std::optional<RunningApplication> frontmostApplication() = 0;
  // This process.
  virtual int64_t ownPid() const = 0;
  // Mapped windows that are not the desktop, the topmost first.
  virtual quillon::Expected<std::vector<WindowOnScreen>, QString> windowsOnScreen() = 0;
  // The window's pixels at its full size.
  virtual quillon::Expected<QImage, QString> grabWindow(const WindowOnScreen& window) = 0;
};

}  // namespace sorvane::platform
