// The update prompt's window against a bare page view, on a private X server (Xvfb and openbox), in one run:
//   prompt  LocalWindowController::showLocalWindow({"LocalUpdateWindow"}) until the window is exposed (mapped and
//           drawable, polled every fraction of a millisecond); this reads the settings file and "ProductInfo.plist" beside the bundle and
//           starts loading the information page from a loopback server;
//   bare    a new, empty QWebEngineView shown until it is first exposed.
// Both are warmed up first (the page view's engine starts once per process), then measured alternately. Prints
// the medians and their ratio; the goal is prompt/bare <= 1.2.
//
//   halvo_view_bench [rounds, default 20]
//
// The bench runs itself from a throw-away bundle folder, so that the files "beside the bundle" are its own.

#include "HalvoView/LocalWindowController.h"

#include "XSession.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr char kBundleMarker[] = "/HalvoViewBench.app/Contents/bin/";

bool write(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Serves one small HTML page to every request, on its own thread.
class PageServer : public QObject {
 public:
  PageServer() {
    moveToThread(&thread_);
    thread_.start();
    QMetaObject::invokeMethod(this, [this] { listen(); }, Qt::BlockingQueuedConnection);
  }
  ~PageServer() override {
    QMetaObject::invokeMethod(this, [this] { server_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  quint16 port() const { return port_; }

 private:
  void listen() {
    server_ = std::make_unique<QTcpServer>();
    server_->listen(QHostAddress::LocalHost, 0);
    port_ = server_->serverPort();
    QObject::connect(server_.get(), &QTcpServer::newConnection, server_.get(), [this] {
      while (QTcpSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          if (!socket->readAll().contains("\r\n\r\n")) return;
          const QByteArray page = "<html><body><h1>Version 2.0</h1><p>What is new.</p></body></html>";
          socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                        QByteArray::number(page.size()) + "\r\n\r\n" + page);
          socket->disconnectFromHost();
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }

  QThread thread_;
  std::unique_ptr<QTcpServer> server_;
  quint16 port_ = 0;
};

// Milliseconds from the clock's start until the widget's window is exposed (mapped and drawable); -1 when that
// does not happen within 30 s.
double exposedAfter(QWidget* widget, const QElapsedTimer& clock) {
  while (clock.elapsed() < 30000) {
    if (widget && widget->windowHandle() && widget->windowHandle()->isExposed()) {
      return static_cast<double>(clock.nsecsElapsed()) / 1e6;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::usleep(200);
  }
  return -1;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

// Copies this program into a bundle folder with the two files beside it, and runs the copy.
int runFromBundle(int argc, char** argv) {
  static QTemporaryDir dir;  // kept until exit; the copy's exit status is ours
  const QString bin = dir.filePath("HalvoViewBench.app/Contents/bin");
  QDir().mkpath(bin);
  const QString copy = bin + "/halvo_view_bench";
  fs::copy_file(fs::read_symlink("/proc/self/exe"), copy.toStdString());
  QByteArray program = copy.toLocal8Bit();
  std::vector<char*> args{program.data()};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  std::fflush(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::execv(program.constData(), args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (fs::read_symlink("/proc/self/exe").string().find(kBundleMarker) == std::string::npos) {
    return runFromBundle(argc, argv);
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

  sorvane::testkit::XSession x;
  if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  PageServer server;
  // <folder>/HalvoViewBench.app/Contents/bin/halvo_view_bench
  const QString folder = QString::fromStdString(
      fs::read_symlink("/proc/self/exe").parent_path().parent_path().parent_path().parent_path().string());
  write(folder + "/HalvoDAT.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>UpdateServerUrl</key><string>http://127.0.0.1:" +
            QByteArray::number(server.port()) + "/update</string></dict></plist>");
  write(folder + "/ProductInfo.plist",
        "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>Suite</key><string>Tarn Suite</string>"
        "<key>ProductCode</key><string>AB-1</string><key>DisplayVersion</key><string>1.0.0</string></dict></plist>");

  QSize promptSize(640, 480);
  const auto prompt = [&] {
    QElapsedTimer clock;
    clock.start();
    auto controller = std::make_unique<halvo::LocalWindowController>();
    controller->showLocalWindow({QStringLiteral("LocalUpdateWindow")});
    const double ms = exposedAfter(controller->localWindow(), clock);
    promptSize = controller->localWindow()->size();
    controller.reset();
    return ms;
  };
  const auto bare = [&] {
    QElapsedTimer clock;
    clock.start();
    auto view = std::make_unique<QWebEngineView>();
    view->resize(promptSize);  // the prompt window's size: a view without one may never be mapped
    view->show();
    const double ms = exposedAfter(view.get(), clock);
    view.reset();
    return ms;
  };
  const auto settle = [] {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  };

  const double warmPrompt = prompt();
  settle();
  const double warmBare = bare();
  settle();
  std::printf("warm-up: prompt %.2f ms, bare %.2f ms\n", warmPrompt, warmBare);
  std::vector<double> prompts, bares;
  for (int i = 0; i < rounds; ++i) {
    prompts.push_back(prompt());
    settle();
    bares.push_back(bare());
    settle();
    std::printf("round %d: prompt %.2f ms, bare %.2f ms\n", i + 1, prompts.back(), bares.back());
    std::fflush(stdout);
  }
  if (std::count(prompts.begin(), prompts.end(), -1.0) || std::count(bares.begin(), bares.end(), -1.0)) {
    std::fprintf(stderr, "a window was not exposed within 30 s\n");
    return 1;
  }
  const double p = median(prompts), b = median(bares);
  std::printf("rounds %d\nprompt window  median %.2f ms (min %.2f, max %.2f)\n", rounds, p,
              *std::min_element(prompts.begin(), prompts.end()), *std::max_element(prompts.begin(), prompts.end()));
  std::printf("bare page view median %.2f ms (min %.2f, max %.2f)\n", b,
              *std::min_element(bares.begin(), bares.end()), *std::max_element(bares.begin(), bares.end()));
  std::printf("ratio prompt/bare %.3f (goal <= 1.2)\n", b > 0 ? p / b : 0.0);
  return 0;
}
