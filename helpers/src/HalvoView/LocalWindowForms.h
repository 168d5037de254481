#pragma once
// The prompt windows compiled into the program, by name: "LocalUpdateWindow" (with the information page) and
// "SimpleLocalUpdateWindow". Instantiating a form with its owner makes the window (handed to the owner's
// localWindow), the LocalUpdateWindowDelegate behind its buttons and, for the page window, the page view; the
// result lists the top-level objects, window first.

#include <QList>
#include <QObject>
#include <QString>

namespace halvo {

class LocalWindowController;

class LocalWindowForms {
 public:
  using Instantiate = QList<QObject*> (*)(LocalWindowController& owner);

  // Null for a name without a form.
  static Instantiate find(const QString& name);
};

}  // namespace halvo
