/*
 * Makes the prompt window once, prepares its delegate and shows it behind the other windows.
 * showLocalWindow finds the form by name; the form calls back setLocalWindow and returns its
 * top-level objects, in which the delegate is then looked up. The window is owned here, and the
 * delegate is the window's child, so both go together.
 */
#include "HalvoView/LocalWindowController.h"

#include "HalvoWidgets/DefaultButtonGuard.h"

#include "HalvoView/LocalUpdateWindowDelegate.h"
#include "HalvoView/LocalWindowForms.h"

#include "Halvo/TKUpdateLib.h"

#include "HalvoLog/HalvoLog.h"

#include <QCoreApplication>

#include <cstring>

namespace halvo {

LocalWindowController::LocalWindowController() = default;
LocalWindowController::~LocalWindowController() = default;

void LocalWindowController::setLocalWindow(QWidget* window) { localWindow_.reset(window); }

void LocalWindowController::showLocalWindow(const QStringList& elements) {
  HLogDebug("START");
  // A window that already exists is shown again, and the new elements are not used.
  if (!localWindow_) {
    const QString name = elements.value(0);
    if (const auto instantiate = LocalWindowForms::find(name)) {
      // The form calls setLocalWindow during this call, so localWindow_ is set before the code
      // below needs it.
      const QList<QObject*> topLevelObjects = instantiate(*this);
      initLocalWindow(elements, topLevelObjects);
    } else {
      HLogSystem("Failed instantiateWithOwner");
      // quit() does not leave this function; the null localWindow_ is what skips the showing
      // below.
      QCoreApplication::quit();
    }
  }
  if (QWidget* window = localWindow_.get()) {
    // Shown behind the other windows without taking the keyboard from them: keys typed for the window in front
    // must not answer the prompt. The user brings it forward to answer.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->show();
    window->raise();
    window->lower();
    // Tells the guard made by the form that the window has just gone behind the others.
    if (auto* guard = window->findChild<DefaultButtonGuard*>()) guard->lowered();
  }
  HLogDebug("END");
}

void LocalWindowController::initLocalWindow(const QStringList& elements, const QList<QObject*>& topLevelObjects) {
  // Other windows have no page to load, and their buttons were already connected by the form.
  if (elements.value(0) != TKUpdateLib::kLocalUpdateWindow) return;
  initLocalWindowDelegate(elements, topLevelObjects);
}

void LocalWindowController::initLocalWindowDelegate(const QStringList& elements,
                                                    const QList<QObject*>& topLevelObjects) {
  const char* const wanted = LocalUpdateWindowDelegate::staticMetaObject.className();
  for (QObject* object : topLevelObjects) {
    // Compares the exact class name, so a subclass would not match and the cast below fits the
    // object. With the form's list of window and delegate, the QDialog is passed over and the
    // second entry matches.
    if (object && std::strcmp(object->metaObject()->className(), wanted) == 0) {
      static_cast<LocalUpdateWindowDelegate*>(object)->initWindow(elements);
      return;
    }
  }
}

}  // namespace halvo
