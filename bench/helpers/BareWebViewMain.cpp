// The reference of the message window's start-up bench: a bare QWebEngineView that loads the address given as its
// only argument in a 400 x 300 window.
#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  if (argc < 2) return 64;
  QWebEngineView view;
  view.resize(400, 300);
  view.load(QUrl(QString::fromLocal8Bit(argv[1])));
  view.show();
  return app.exec();
}
