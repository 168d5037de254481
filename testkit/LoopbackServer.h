#pragma once
// A loopback fake server (a Python script over server/loopback_server.py) as a test fixture: started on
// construction, stopped by its pid on destruction. Its first stdout line reports its ports and the PEM file of its
// run's certificate authority; reply scripts go to it as JSON lines, each acknowledged once in effect; every request
// it logged can be read back, up to date.
//
//   LoopbackServer server(SORVANE_PYTHON, "/path/fake.py", {"--flag"});
//   server.ready().value("https").toInt();
//
// requireLoopback() fails the running test for any address but a loopback one, so no test reaches the internet by
// mistake.

#include <QJsonObject>
#include <QString>
#include <QStringList>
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

namespace sorvane::testkit {

class LoopbackServer {
 public:
  // Throws std::runtime_error when the server does not start or report its ports.
  LoopbackServer(const QString& python, const QString& script, const QStringList& arguments = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // The server's "ready" line (its ports by site name, "ca").
  const QJsonObject& ready() const { return ready_; }
  // PEM file of this run's certificate authority.
  QString caFile() const { return ready_.value("ca").toString(); }
  pid_t pid() const { return pid_; }

  // Sends one reply script and waits until the server has it in effect.
  void script(QJsonObject reply);
  // Requests logged so far, oldest first: every request the server has answered is in it (the server's log is read
  // up to date first).
  std::vector<QJsonObject> requests() const { return events(QStringLiteral("request")); }
  // The logged lines whose "event" is `name`, oldest first, read up to date like requests().
  std::vector<QJsonObject> events(const QString& name) const;
  // Waits for the first logged line that `match` accepts; no value after the timeout or once the server has ended.
  std::optional<QJsonObject> waitForEvent(const std::function<bool(const QJsonObject&)>& match,
                                          std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    return waitFor(match, timeout);
  }
  // Waits for the n-th request (1-based); no value after the timeout.
  std::optional<QJsonObject> waitForRequest(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // ADD_FAILURE()s unless the URL's host is 127.0.0.1, ::1 or localhost.
  static bool requireLoopback(const QUrl& url);
  // A loopback port with nothing listening (bound, then closed).
  static int closedPort();

 private:
  void readLoop();
  // Ends the process (by its pid) and the reader; safe to call twice.
  void stop();
  // Sends one line to the server and waits for the event that acknowledges it.
  bool acknowledged(const QJsonObject& line, const QString& event, const QString& id) const;
  std::optional<QJsonObject> waitFor(const std::function<bool(const QJsonObject&)>& match,
                                     std::chrono::milliseconds timeout) const;

  pid_t pid_ = -1;
  int toServer_ = -1;
  int fromServer_ = -1;
  QJsonObject ready_;
  mutable std::atomic<int> lineCounter_ = 0;
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<QJsonObject> events_;
  bool ended_ = false;
};

}  // namespace sorvane::testkit
