// HalvoHtmlView.app: shows one maker message in a web window and answers in /tmp/halvohtmlview-out.
#include "HalvoHtmlView/AppDelegate.h"
#include "HalvoHtmlView/DefaultBrowser.h"
#include "HalvoHtmlView/FacadeDownloadStarter.h"
#include "HalvoLog/HalvoLog.h"

#include <QApplication>
#include <QSessionManager>

int main(int argc, char** argv) {
  // QApplication removes the options it knows (-style, -platform...) from argv; the message's arguments are
  // positional and taken as they were given.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);

  HLogDebug("START");
  halvo::HalvoLogger::setup();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(true);
  QObject::connect(&app, &QGuiApplication::lastWindowClosed, [] { HLogDebug("END"); });
  QObject::connect(&app, &QGuiApplication::commitDataRequest, &halvo::AppDelegate::commitDataRequest);

  halvo::FacadeDownloadStarter downloads;
  halvo::AppDelegate delegate(arguments, halvo::DefaultBrowser::standard(), downloads);
  if (!delegate.applicationDidFinishLaunching()) return 1;
  return app.exec();
}
