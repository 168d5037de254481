#pragma once
// Loads the prompt window that the first argument element names from the compiled-in forms (LocalWindowForms),
// binds the window delegate when the window needs one, and shows the window.
//
// A name without a form is logged ("Failed instantiateWithOwner") and ends the program without an answer: a
// program without a window cannot be quit by the user, and the caller waits for it to end.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>

namespace halvo {

class LocalWindowController : public QObject {
  Q_OBJECT

 public:
  LocalWindowController();
  ~LocalWindowController() override;

  // `elements`: the window name, then the texts handed to the window delegate.
  void showLocalWindow(const QStringList& elements);

  // Set by the form when this controller is its owner. The controller owns the window.
  void setLocalWindow(QWidget* window);
  QWidget* localWindow() const { return localWindow_.get(); }

  // Goes on to the delegate only for the window that shows the information page.
  void initLocalWindow(const QStringList& elements, const QList<QObject*>& topLevelObjects);
  // Sends initWindow to the first top-level object whose class is LocalUpdateWindowDelegate.
  static void initLocalWindowDelegate(const QStringList& elements, const QList<QObject*>& topLevelObjects);

 private:
  std::unique_ptr<QWidget> localWindow_;
};

}  // namespace halvo
