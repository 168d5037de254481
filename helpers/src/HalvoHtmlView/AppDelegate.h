#pragma once
// The message window program: builds the message from the command line, shows the window with the page, and
// decides whether the program may end.
//
// Command line (after the program path): message id, page address, position type, animation type, width, height,
// has-window-title. The program answers through HalvoHtmlViewOutputFile. It ends when its window closes (with or
// without a result); a quit request from the session manager is refused while no valid result file exists.

#include "HalvoHtmlView/HalvoMessageElement.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QSessionManager;
class QWidget;

namespace halvo {

class DefaultBrowser;
class FileDownloadStarter;
class HalvoHtmlWebViewController;
class HalvoHtmlWindowController;

class AppDelegate {
 public:
  // `arguments` is the full command line, program path first, as given before QApplication took its options.
  AppDelegate(QStringList arguments, DefaultBrowser& browser, FileDownloadStarter& downloads);
  ~AppDelegate();

  // The start-up sequence; false when the arguments are invalid (the program then ends without a window).
  bool applicationDidFinishLaunching();
  // The termination gate: true when a valid result file exists.
  static bool applicationShouldTerminate();
  // Cancels a session manager's quit while the gate refuses it.
  static void commitDataRequest(QSessionManager& manager);

  // No value when there are fewer than seven arguments after the program path. `mainScreen` is the size of the
  // main screen (empty when there is none).
  static std::optional<HalvoMessageElement> instantiateHalvoMessageElementFromArgs(const QStringList& arguments,
                                                                                     QSizeF mainScreen);
  static QString addMessageIdToSource(const QString& messageId, const QString& source);
  // A new top-level window holding the content, sized and placed on the screen with the geometry `screen`, shown.
  static QWidget* setupWindowInfo(HalvoHtmlWebViewController* content, const HalvoMessageElement& element,
                                  const QRect& screen);
  static void fadeInWindow(QWidget* window);
  // With a title bar: once the window manager has framed the window, fits the frame (not the content) to the size
  // and place asked for.
  static void fitFrameOnceKnown(QWidget* window, QSize frameSize, QPoint frameTopLeft);

  HalvoHtmlWindowController* windowController() const { return windowController_.get(); }
  QWidget* htmlWindow() const;

 private:
  QStringList arguments_;
  DefaultBrowser& browser_;
  FileDownloadStarter& downloads_;
  std::unique_ptr<HalvoHtmlWindowController> windowController_;
};

}  // namespace halvo
