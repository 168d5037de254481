#pragma once
// The loopback maker server (server/maker_server.py) as a test fixture: started on construction, stopped by its pid
// on destruction. Replies are scripted as JSON objects (see the server's header for the fields); every request the
// server saw can be read back.
//
//   MakerServer server;
//   server.script({{"path", "/feed"}, {"status", 200}, {"body", "<root/>"}});
//   auto reply = request(server.url("/feed", MakerServer::Https));
//
// url() gives only loopback addresses; requireLoopback() fails the running test for any other address, so no test
// reaches the internet by mistake.

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace halvo::test {

class MakerServer {
 public:
  // SecondHttp: another plain HTTP port serving the same scripts, a second origin.
  enum Scheme { Http, Https, SecondHttp };

  // Throws std::runtime_error when the server does not start.
  MakerServer();
  ~MakerServer();
  MakerServer(const MakerServer&) = delete;
  MakerServer& operator=(const MakerServer&) = delete;

  int port(Scheme scheme) const {
    return scheme == Https ? httpsPort_ : scheme == SecondHttp ? secondHttpPort_ : httpPort_;
  }
  // PEM file of this run's certificate authority.
  const QString& caFile() const { return caFile_; }
  QUrl url(const QString& pathAndQuery, Scheme scheme = Http) const;

  // Sends one reply script and waits until the server has it in effect.
  void script(QJsonObject reply);
  // Requests logged so far, oldest first: every request the server has answered is in it (the server's log is read
  // up to date first).
  std::vector<QJsonObject> requests() const;
  // Waits for the n-th request (1-based); no value after the timeout.
  std::optional<QJsonObject> waitForRequest(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // ADD_FAILURE()s unless the URL's host is 127.0.0.1, ::1 or localhost.
  static bool requireLoopback(const QUrl& url);
  // A loopback port with nothing listening (bound, then closed).
  static int closedPort();

 private:
  void readLoop();
  // Sends one line to the server and waits for the event that acknowledges it.
  bool acknowledged(const QJsonObject& line, const QString& event, const QString& id) const;
  std::optional<QJsonObject> waitFor(const std::function<bool(const QJsonObject&)>& match,
                                     std::chrono::milliseconds timeout) const;

  pid_t pid_ = -1;
  int toServer_ = -1;
  int fromServer_ = -1;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  int secondHttpPort_ = 0;
  QString caFile_;
  mutable std::atomic<int> lineCounter_ = 0;
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<QJsonObject> events_;
  bool ended_ = false;
};

}  // namespace halvo::test
