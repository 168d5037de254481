#pragma once
// Modal alerts: a message, an explanation and buttons.
//
// Thread-safety: main thread only. runModal() runs a nested event loop until the user answers.

#include <QString>
#include <QStringList>

namespace sorvane::platform {

struct Alert {
  enum class Style { informational, warning, critical };
  Style style = Style::informational;
  QString message;
  QString informativeText;
  QStringList buttons;  // first is the default button
};

class Alerts {
 public:
  virtual ~Alerts() = default;

  // Shows `alert` and returns the index of the button the user chose (0 for the first), or -1 when the alert was
  // closed without one.
  virtual int runModal(const Alert& alert) = 0;
};

}  // namespace sorvane::platform
