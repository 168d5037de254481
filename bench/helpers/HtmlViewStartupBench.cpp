// Start-up of HalvoHtmlView.app against a bare QWebEngineView program (run by hand): each run starts the program
// in a private X session (Xvfb + openbox) on the same loopback page and measures the time from the start to the
// page's load event, which the page reports to the server with a request of its own. The two programs take turns;
// the bench prints each run, the medians and their ratio.
//
//   htmlview_startup_bench [runs per program, default 7]
#include "XSession.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Serves the page and notes the arrival of the page's load report.
class PageServer : public QObject {
 public:
  PageServer() {
    server_.listen(QHostAddress::LocalHost);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QString url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path);
  }
  std::function<void()> onLoaded;

 private:
  void serve(QTcpSocket* socket) {
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    if (!buffer.contains("\r\n\r\n")) return;
    const QByteArray path = buffer.split(' ').value(1);
    buffers_.remove(socket);
    QByteArray body;
    QByteArray type = "text/plain";
    if (path.startsWith("/loaded")) {
      if (onLoaded) onLoaded();
    } else if (path.startsWith("/message")) {
      type = "text/html; charset=utf-8";
      body = "<!DOCTYPE html><html><head><title>bench</title></head>"
             "<body onload=\"fetch('/loaded')\"><p>Message</p>"
             "<input type='checkbox' class='NoReviewCheck'><button class='CloseButton'>close</button>"
             "</body></html>";
    }
    socket->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffers_;
};

// Milliseconds from the start of the program to the page's load report; -1 when it did not come within 60 s.
double measure(PageServer& server, const QString& program, const QStringList& arguments,
               const QProcessEnvironment& env) {
  QProcess process;
  process.setProcessEnvironment(env);
  process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process.setStandardOutputFile(QProcess::nullDevice());
  QEventLoop loop;
  double elapsed = -1;
  QElapsedTimer timer;
  server.onLoaded = [&] {
    elapsed = timer.nsecsElapsed() / 1e6;
    loop.quit();
  };
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);
  timer.start();
  process.start(program, arguments);
  loop.exec();
  server.onLoaded = nullptr;
  process.terminate();
  if (!process.waitForFinished(5000)) {
    process.kill();
    process.waitForFinished(5000);
  }
  return elapsed;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  sorvane::testkit::XSession session;
  PageServer server;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", QString::fromStdString(session.display()));
  if (::geteuid() == 0) env.insert("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");

  const QStringList messageArguments{"bench", server.url("/message"), "center", "none", "400", "300", "0"};
  std::vector<double> message, bare;
  for (int i = 0; i < runs; ++i) {
    const double m = measure(server, HALVO_BENCH_HTMLVIEW, messageArguments, env);
    const double b = measure(server, HALVO_BENCH_BARE_WEBVIEW, {server.url("/message?id=bench")}, env);
    std::printf("run %d: HalvoHtmlView %.1f ms, bare QWebEngineView %.1f ms\n", i + 1, m, b);
    std::fflush(stdout);
    if (m < 0 || b < 0) {
      std::fprintf(stderr, "a program did not report its load within 60 s\n");
      return 1;
    }
    message.push_back(m);
    bare.push_back(b);
  }
  const double m = median(message), b = median(bare);
  std::printf("median: HalvoHtmlView %.1f ms, bare QWebEngineView %.1f ms, ratio %.2f (goal <= 1.2)\n", m, b, m / b);
  return 0;
}
