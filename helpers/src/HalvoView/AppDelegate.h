#pragma once
// The update prompt's start: checks the command line, splits the one argument at every "," and shows the window
// that the first element names (see LocalWindowController). Without an argument the program ends at once.

#include <QObject>
#include <QStringList>

#include <memory>

namespace halvo {

class LocalWindowController;

class AppDelegate : public QObject {
  Q_OBJECT

 public:
  AppDelegate();
  ~AppDelegate() override;

  // `arguments` is the whole command line, program path first. Runs inside the event loop.
  void applicationDidFinishLaunching(const QStringList& arguments);

 private:
  std::unique_ptr<LocalWindowController> controller_;
};

}  // namespace halvo
