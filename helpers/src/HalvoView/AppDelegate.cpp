/*
 * Starts the prompt from the command line and keeps its window controller for the life of this
 * object.
 */
#include "HalvoView/AppDelegate.h"

#include "HalvoView/LocalWindowController.h"

#include "HalvoLog/HalvoLog.h"
#include "HalvoLog/HalvoLogger.h"

#include <QCoreApplication>

namespace halvo {

AppDelegate::AppDelegate() = default;
// Defined here because the header only declares LocalWindowController, and unique_ptr needs the
// full type to delete it.
AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching(const QStringList& arguments) {
  HalvoLogger::setup();
  HLogDebug("START");
  if (arguments.size() < 2) {
    HLogInfo("Invalid arguments");
    QCoreApplication::quit();
    return;
  }
  // Empty parts are kept, so "A,,B" gives three elements.
  const QStringList elements = arguments.at(1).split(u',');
  controller_ = std::make_unique<LocalWindowController>();
  controller_->showLocalWindow(elements);
  HLogDebug("END");
}

}  // namespace halvo
